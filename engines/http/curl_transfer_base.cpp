/*
 * Implements the shared holder that owns one easy handle and its eight curl_slist slots, and the
 * option setters that hand texts to libcurl. The holder's handle may be null when curl_easy_init
 * fails; then every setter returns CURLE_BAD_FUNCTION_ARGUMENT (setPostFields does nothing) until
 * ensureHandle succeeds. Text setters convert to the locale's code page and pick between a null
 * pointer and an empty string by the option's meaning.
 */
#include "curl_transfer_base.h"

#include "text_util.h"

rg_WangLaoChuanShuLei::Holder::Holder() : handle_(curl_easy_init()) {}

rg_WangLaoChuanShuLei::Holder::~Holder() {
  if (handle_) {
    // Lists are freed only after cleanup, because the handle may still refer to them until it is
    // gone.
    curl_easy_pause(handle_, CURLPAUSE_ALL);
    curl_easy_cleanup(handle_);
  }
  freeLists();
}

void rg_WangLaoChuanShuLei::Holder::ensureHandle() {
  if (!handle_) handle_ = curl_easy_init();
}

void rg_WangLaoChuanShuLei::Holder::freeLists() {
  for (curl_slist*& list : lists_) {
    if (list) curl_slist_free_all(list);
    // Nulling each slot lets reset and then the destructor both call freeLists without freeing a
    // list twice.
    list = nullptr;
  }
}

// The holder is shared, so the easy handle can outlive this transfer object.
rg_WangLaoChuanShuLei::rg_WangLaoChuanShuLei() : holder_(std::make_shared<Holder>()) {}

namespace {
// Null clears the option; EmptyString sends "", which for some options (cookie file, accept
// encoding) has its own meaning rather than "off".
enum class EmptyMeans { Null, EmptyString };

// Null for an unset text (and for an empty one when the option reads empty as "off").
CURLcode setTextOption(CURL* h, CURLoption option, const QString& text, EmptyMeans empty) {
  if (!h) return CURLE_BAD_FUNCTION_ARGUMENT;
  if (text.isNull() || (text.isEmpty() && empty == EmptyMeans::Null))
    return curl_easy_setopt(h, option, static_cast<const char*>(nullptr));
  const QByteArray bytes = qv::toLocalCodePage(text);
  return curl_easy_setopt(h, option, bytes.constData());  // libcurl copies strings
}
}  // namespace

CURLcode rg_WangLaoChuanShuLei::setUrl(const QString& text) {
  CURL* h = easyHandle();
  if (!h) return CURLE_BAD_FUNCTION_ARGUMENT;
  // An empty URL is sent as "" rather than null.
  const QByteArray bytes = text.isEmpty() ? QByteArray("") : qv::toLocalCodePage(text);
  return curl_easy_setopt(h, CURLOPT_URL, bytes.constData());
}

CURLcode rg_WangLaoChuanShuLei::setCustomRequest(const QString& text) {
  return setTextOption(easyHandle(), CURLOPT_CUSTOMREQUEST, text, EmptyMeans::Null);
}
CURLcode rg_WangLaoChuanShuLei::setCookie(const QString& text) {
  return setTextOption(easyHandle(), CURLOPT_COOKIE, text, EmptyMeans::Null);
}
CURLcode rg_WangLaoChuanShuLei::setCookieFile(const QString& text) {
  return setTextOption(easyHandle(), CURLOPT_COOKIEFILE, text, EmptyMeans::EmptyString);
}
CURLcode rg_WangLaoChuanShuLei::setCookieJar(const QString& text) {
  return setTextOption(easyHandle(), CURLOPT_COOKIEJAR, text, EmptyMeans::EmptyString);
}
CURLcode rg_WangLaoChuanShuLei::setAcceptEncoding(const QString& text) {
  return setTextOption(easyHandle(), CURLOPT_ACCEPT_ENCODING, text, EmptyMeans::EmptyString);
}
CURLcode rg_WangLaoChuanShuLei::setProxy(const QString& text) {
  return setTextOption(easyHandle(), CURLOPT_PROXY, text, EmptyMeans::Null);
}
CURLcode rg_WangLaoChuanShuLei::setProxyUserName(const QString& text) {
  return setTextOption(easyHandle(), CURLOPT_PROXYUSERNAME, text, EmptyMeans::Null);
}
CURLcode rg_WangLaoChuanShuLei::setProxyPassword(const QString& text) {
  return setTextOption(easyHandle(), CURLOPT_PROXYPASSWORD, text, EmptyMeans::Null);
}

void rg_WangLaoChuanShuLei::setPostFields(const QByteArray& body, bool copy) {
  CURL* h = easyHandle();
  if (!h) return;
  // The size is set first: CURLOPT_COPYPOSTFIELDS copies as many bytes as CURLOPT_POSTFIELDSIZE
  // says, and with CURLOPT_POSTFIELDS the caller's buffer must stay alive for the whole transfer.
  curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  const char* data = body.isEmpty() ? nullptr : body.constData();
  curl_easy_setopt(h, copy ? CURLOPT_COPYPOSTFIELDS : CURLOPT_POSTFIELDS, data);
}

CURLcode rg_WangLaoChuanShuLei::setMaxReceiveSpeed(int64_t bytesPerSecond) {
  CURL* h = easyHandle();
  if (!h) return CURLE_BAD_FUNCTION_ARGUMENT;
  return curl_easy_setopt(h, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(bytesPerSecond));
}

CURLcode rg_WangLaoChuanShuLei::enableProgress() {
  CURL* h = easyHandle();
  if (!h) return CURLE_BAD_FUNCTION_ARGUMENT;
  return curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
}

QString rg_WangLaoChuanShuLei::getEffectiveUrl() const {
  CURL* h = easyHandle();
  char* url = nullptr;
  if (!h || curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url) return QString();
  return QString::fromUtf8(url);
}

QByteArray rg_WangLaoChuanShuLei::unescapeToBytes(const QString& text) const {
  const QByteArray in = qv::toLocalCodePage(text);
  int outLength = 0;
  char* out = curl_easy_unescape(easyHandle(), in.constData(), static_cast<int>(in.size()), &outLength);
  if (!out) return QByteArray();
  // Built with the reported length, because the decoded bytes may contain NUL.
  QByteArray bytes(out, outLength);
  curl_free(out);
  return bytes;
}
