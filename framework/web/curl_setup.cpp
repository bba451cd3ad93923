/*
 * Small libcurl helpers that the request code shares: method names, header lists, buffer writing,
 * protocol and redirect limits, and stall timing.
 */
#include "curl_setup.h"

#include <algorithm>

#include "text_util.h"

namespace qv::curl {

const char* methodName(int32_t method) {
  static const char* const kNames[] = {"GET",    "POST",  "HEAD",    "PUT",  "OPTIONS",
                                       "DELETE", "TRACE", "CONNECT", "PATCH"};
  // Method numbers index the table directly; 42 or -1, for example, fall back to GET.
  return (method >= kGet && method <= kPatch) ? kNames[method] : kNames[kGet];
}

HeaderList headerList(const QStringList& lines) {
  curl_slist* list = nullptr;
  for (const QString& line : lines)
    if (curl_slist* grown = curl_slist_append(list, qv::toLocalCodePage(line).constData())) list = grown;
  return HeaderList(list);
}

size_t appendToBuffer(char* data, size_t size, size_t count, void* buffer) {
  const size_t n = size * count;
  if (n > 0) static_cast<QByteArray*>(buffer)->append(data, static_cast<qsizetype>(n));
  return n;
}

void allowWebProtocolsOnly(CURL* handle) {
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

void followRedirects(CURL* handle, long limit) {
  if (limit == 0) {
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    return;
  }
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  // For example, a limit of 5 stays 5, while 100 and -1 both become 30.
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, limit < 0 ? kMaxRedirects : std::min(limit, kMaxRedirects));
}

qint64 StallClock::idleMs(curl_off_t downloaded, curl_off_t uploaded) {
  curl_off_t ready = 0;
  curl_easy_getinfo(handle_, CURLINFO_PRETRANSFER_TIME_T, &ready);
  // Before the transfer is ready (pretransfer time 0), and on the first call, when the -1 counts
  // cannot match, the clock restarts.
  if (ready == 0 || downloaded != lastDown_ || uploaded != lastUp_) {
    lastDown_ = downloaded;
    lastUp_ = uploaded;
    sinceActivity_.restart();
    return 0;
  }
  return sinceActivity_.elapsed();
}

}  // namespace qv::curl
