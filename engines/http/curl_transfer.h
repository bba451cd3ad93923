#pragma once
// One reusable slot of the HTTP engine's pool: an easy handle and the state of the
// request running on it (probe, download body or web access).
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <memory>

#include "curl_download_info.h"
#include "curl_transfer_base.h"
#include "output_file.h"
#include "request_params.h"

class rg_GaoBingFaWangLaoFangWenLei;
class rg_WangYeFangWenXiangYingLei;

// Owned by the engine's `transfers` map; its easy handle points back at it through
// CURLOPT_PRIVATE, and the transfer loop holds it by shared_from_this() while finishing it.
class rg_CurlChuanShuLei : public rg_WangLaoChuanShuLei, public std::enable_shared_from_this<rg_CurlChuanShuLei> {
 public:
  rg_CurlChuanShuLei() = default;
  ~rg_CurlChuanShuLei() override;

  int32_t accessType = rg_WangLaoFangWenCanShuLei::kWebAccess;  // or kDownload
  QByteArray body;         // web access response body
  QStringList headerLines; // response header lines since the last reset, CR LF kept
  QString path;            // save folder during the probe, then the output file's path
  rg_GaoBingFaWangLaoFangWenLei* engine = nullptr;  // not owned
  OutputFile outputFile;
  std::shared_ptr<rg_CurlXiaZaiXinXiLei> record;
  // The body asked for a byte range. Every body's answer is checked at its first block.
  bool rangeRequested = false;
  bool answerChecked = false;
  // The output file was made (or emptied) for this download rather than kept from an earlier
  // one: a failure that leaves it without a byte removes it, so that no empty file remains.
  bool outputCreated = false;
  // Why the download did not arrive whole, in words for the user (libcurl's error text, or a
  // plain reason); empty when the body is complete. Set before the finished event is raised.
  QString failureText;
  // libcurl's result for the request that ended last on this handle (probe or body).
  CURLcode curlResult = CURLE_OK;
  // Status of a body answer whose bytes were refused (an error status, or an answer to a
  // ranged request that was neither 206 nor 200); 0 otherwise.
  long refusedStatus = 0;
  // A refused resume said the file is exactly as long as the kept part: it was whole already.
  bool keptFileWhole = false;
  // libcurl's own words for a failed request (CURLOPT_ERRORBUFFER); empty when none.
  std::array<char, CURL_ERROR_SIZE> errorBuffer{};
  // libcurl's error text for curlResult: the error buffer, else the code's generic text.
  QString curlErrorText() const;

  // Back to the pool state: file closed, record dropped, buffers emptied, handle reset,
  // lists freed (after the reset, when the handle no longer refers to them).
  void reset();

  // The name under which the download is saved, from the headers and the effective URL.
  QString getFileName() const;
  // Same rules on given inputs (the effective URL as libcurl reports it).
  QString fileNameFrom(const QStringList& lines, const QString& effectiveUrl) const;

  // libcurl callbacks (user pointer as the names say).
  static size_t curlWriteToFile(char* data, size_t size, size_t count, void* transfer);
  static int curlTransferProgress(void* transfer, curl_off_t downloadTotal, curl_off_t downloadNow,
                                  curl_off_t uploadTotal, curl_off_t uploadNow);
  static size_t curlWriteToMemory(char* data, size_t size, size_t count, void* body);
  static size_t curlHeaderLine(char* data, size_t size, size_t count, void* headerLines);

 private:
  // A clock-made name is made once per download, so that the probe and the result agree.
  mutable QString clockName_;
};

// Fills a web response from a finished web access.
void buildWebResponse(rg_CurlChuanShuLei& transfer, rg_WangYeFangWenXiangYingLei& response);
