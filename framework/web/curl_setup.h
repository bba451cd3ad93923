#pragma once
// The libcurl set-up that the web client, the WinHttp-like request object and the HTTP engine
// share: request methods by number, header lists, the write-into-buffer callback and the
// protocols a transfer may speak.
#include <cstddef>
#include <cstdint>
#include <memory>

#include <curl/curl.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QStringList>

namespace qv::curl {

// Request methods as the callers number them; any other number is taken as GET.
enum Method : int32_t {
  kGet = 0,
  kPost = 1,
  kHead = 2,
  kPut = 3,
  kOptions = 4,
  kDelete = 5,
  kTrace = 6,
  kConnect = 7,
  kPatch = 8,
};
// "GET" for kGet and for any number outside the table.
const char* methodName(int32_t method);

// A header list for CURLOPT_HTTPHEADER; it must outlive the transfer that uses it.
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;
// One entry per line, in the local code page; a line libcurl cannot take is left out.
HeaderList headerList(const QStringList& lines);

// libcurl write callback: appends size × count bytes to the QByteArray that buffer points to.
size_t appendToBuffer(char* data, size_t size, size_t count, void* buffer);

// Only http and https, also where a redirect leads (never file:, ftp: and the like).
void allowWebProtocolsOnly(CURL* handle);

// Most redirects any request follows: libcurl's own default in newer releases.
constexpr long kMaxRedirects = 30;
// limit 0: redirects are not followed; below 0 ("without limit") and above the bound: at most
// kMaxRedirects, so that a redirect loop ends instead of running for good.
void followRedirects(CURL* handle, long limit);

// How long an established transfer has moved no byte either way. Setting up the connection
// does not count: that has its own limit.
class StallClock {
 public:
  explicit StallClock(CURL* handle) : handle_(handle) { sinceActivity_.start(); }
  // Bytes went through a write or header callback.
  void touch() { sinceActivity_.restart(); }
  // From the progress callback, with libcurl's byte counts: milliseconds since bytes last
  // moved; 0 while the connection is being set up and when bytes moved since the last call.
  qint64 idleMs(curl_off_t downloaded, curl_off_t uploaded);

 private:
  CURL* handle_;
  QElapsedTimer sinceActivity_;
  curl_off_t lastDown_ = -1;
  curl_off_t lastUp_ = -1;
};

}  // namespace qv::curl
