#include "curl_transfer.h"

#include "curl_setup.h"
#include "http_engine.h"
#include "text_util.h"
#include "web_response.h"

rg_CurlChuanShuLei::~rg_CurlChuanShuLei() {
  record.reset();
  outputFile.close();
  // The handle may outlive this object in its shared holder: it must not keep pointing here.
  if (CURL* h = easyHandle()) {
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    curl_easy_setopt(h, CURLOPT_PRIVATE, static_cast<void*>(nullptr));
  }
}

void rg_CurlChuanShuLei::reset() {
  outputFile.close();
  record.reset();
  path = QString();
  body = QByteArray();
  headerLines = QStringList();
  clockName_.clear();
  rangeRequested = false;
  answerChecked = false;
  failureText.clear();
  curlResult = CURLE_OK;
  refusedStatus = 0;
  keptFileWhole = false;
  outputCreated = false;
  errorBuffer[0] = '\0';
  if (CURL* h = easyHandle()) {
    // libcurl 7.88's reset forgets the list of cookie files without freeing it.
    curl_easy_setopt(h, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
    curl_easy_reset(h);
  }
  holder().freeLists();
}

size_t rg_CurlChuanShuLei::curlWriteToFile(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<rg_CurlChuanShuLei*>(user);
  const size_t n = size * count;
  if (n == 0 || !transfer->outputFile.isOpen()) return 0;
  if (!transfer->answerChecked) {
    transfer->answerChecked = true;
    long status = 0;
    curl_easy_getinfo(transfer->easyHandle(), CURLINFO_RESPONSE_CODE, &status);
    if (transfer->rangeRequested && status == 200) {
      // A server that ignores the range sends the whole file: start the file again from its
      // first byte.
      if (!transfer->outputFile.truncateToStart()) return 0;
    } else if ((transfer->rangeRequested && status != 200 && status != 206) || status >= 400) {
      // Neither the asked range nor the file (an error page, a refused range): the kept
      // bytes stay as they are and nothing of this answer lands in the file.
      transfer->refusedStatus = status;
      return 0;  // libcurl ends the transfer with its write error
    }
  }
  return static_cast<size_t>(transfer->outputFile.write(data, static_cast<int64_t>(n)));
}

QString rg_CurlChuanShuLei::curlErrorText() const {
  if (curlResult == CURLE_OK) return QString();
  if (errorBuffer[0] != '\0') return QString::fromUtf8(errorBuffer.data()).trimmed();
  return QString::fromUtf8(curl_easy_strerror(curlResult));
}

int rg_CurlChuanShuLei::curlTransferProgress(void* user, curl_off_t downloadTotal, curl_off_t downloadNow,
                                            curl_off_t, curl_off_t) {
  if (downloadTotal <= 0) return 0;
  auto* transfer = static_cast<rg_CurlChuanShuLei*>(user);
  if (!transfer->engine) return 0;
  const QString url = transfer->getEffectiveUrl();
  return transfer->engine->raiseDownloadProgress(transfer, url, downloadTotal, downloadNow);
}

size_t rg_CurlChuanShuLei::curlWriteToMemory(char* data, size_t size, size_t count, void* user) {
  return qv::curl::appendToBuffer(data, size, count, user);
}

size_t rg_CurlChuanShuLei::curlHeaderLine(char* data, size_t size, size_t count, void* user) {
  const size_t n = size * count;
  static_cast<QStringList*>(user)->append(QString::fromUtf8(data, static_cast<qsizetype>(n)));
  return n;
}

void buildWebResponse(rg_CurlChuanShuLei& transfer, rg_WangYeFangWenXiangYingLei& response) {
  response.headerLines = transfer.headerLines;
  response.body = transfer.body;
  for (const QString& line : transfer.headerLines) {
    if (qv::startsWithNoCase(line, QStringLiteral("Set-Cookie"))) {
      QString value = line.mid(12);
      if (value.endsWith(QStringLiteral("\r\n"))) value.chop(2);
      response.cookies.append(value);
    } else if (qv::startsWithNoCase(line, QStringLiteral("Location"))) {
      response.redirectUrl = line.mid(10);
    }
  }
  CURL* h = transfer.easyHandle();
  long redirects = 0;
  long status = 0;
  curl_off_t totalTime = 0;
  if (h) {
    curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &totalTime);
  }
  response.redirectCount = static_cast<int32_t>(redirects);
  response.statusCode = static_cast<int32_t>(status);
  response.totalTime = totalTime;
}
