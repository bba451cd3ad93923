/*
 * Performs a synchronous HTTP request through one reusable libcurl easy handle that keeps settings
 * and results between calls. SetProxy, SetCredentials and SetTimeouts only store values. Open
 * records the method and URL and must come before SetRequestHeader and Send. Send rebuilds every
 * libcurl option from the stored fields, runs the transfer and keeps the body, the final
 * response's header lines and the status. Status and GetAllResponseHeaders read what the last Send
 * left.
 */
#include "winhttp_request.h"

#include <curl/curl.h>

#include <QStringList>

#include "curl_setup.h"
#include "text_util.h"

namespace {

// Shared by the three callbacks of one Send; it points at the object's result fields.
struct TransferState {
  QByteArray* body;
  QStringList* headerLines;
  qv::curl::StallClock clock;
  int sendMs = 0;
  int receiveMs = 0;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  // Any received body data counts as progress for the stall limits.
  state->clock.touch();
  return qv::curl::appendToBuffer(data, size, count, state->body);
}

size_t writeHeader(char* data, size_t size, size_t count, void* user) {
  auto* state = static_cast<TransferState*>(user);
  const size_t n = size * count;
  QString line = qv::fromUtf8(QByteArray(data, static_cast<qsizetype>(n)));
  while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r'))) line.chop(1);
  // Only the final response's headers are kept: a new status line starts over.
  if (line.startsWith(QLatin1String("HTTP/"))) state->headerLines->clear();
  else if (!line.isEmpty()) state->headerLines->append(line);
  state->clock.touch();
  return n;
}

// The send and receive time-outs bound how long an established transfer may make no
// progress; setting up the connection has its own limit (resolve + connect).
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* state = static_cast<TransferState*>(user);
  const qint64 idle = state->clock.idleMs(dlnow, ulnow);
  // An upload still short of its total is judged by the send limit, anything else by the receive
  // limit; a limit of 0 never aborts. Example: ultotal 1000 and ulnow 400 use sendMs. Returning 1
  // makes libcurl abort the transfer.
  const bool sending = ultotal > 0 && ulnow < ultotal;
  const int limit = sending ? state->sendMs : state->receiveMs;
  return (limit > 0 && idle > limit) ? 1 : 0;
}

}  // namespace

// A failed curl_easy_init leaves easy_ null, and Open then refuses.
WinHttpRequest::WinHttpRequest() : easy_(curl_easy_init()) {}

WinHttpRequest::~WinHttpRequest() {
  if (easy_) curl_easy_cleanup(static_cast<CURL*>(easy_));
}

bool WinHttpRequest::SetProxy(int setting, const QString& server) {
  // 0 leaves libcurl's default, 1 bypasses any proxy, 2 uses `server`; only 2 keeps a server name,
  // so switching away forgets it.
  if (setting < 0 || setting > 2) return false;
  proxySetting_ = setting;
  proxyServer_ = setting == 2 ? server : QString();
  return true;
}

bool WinHttpRequest::SetCredentials(const QString& user, const QString& password, int flags) {
  // flags 1 sets the proxy's credentials, 0 the server's; any other value is refused and changes
  // nothing.
  if (flags == 1) {
    proxyUser_ = user;
    proxyPassword_ = password;
  } else if (flags == 0) {
    serverUser_ = user;
    serverPassword_ = password;
  } else {
    return false;
  }
  return true;
}

bool WinHttpRequest::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
  // Values below -1 are refused before anything is stored, so a failed call keeps all four old
  // values.
  if (resolveMs < -1 || connectMs < -1 || sendMs < -1 || receiveMs < -1) return false;
  // -1 stands for "infinite", like 0.
  resolveMs_ = resolveMs < 0 ? 0 : resolveMs;
  connectMs_ = connectMs < 0 ? 0 : connectMs;
  sendMs_ = sendMs < 0 ? 0 : sendMs;
  receiveMs_ = receiveMs < 0 ? 0 : receiveMs;
  return true;
}

bool WinHttpRequest::Open(const QString& method, const QString& url, bool async) {
  // Only synchronous requests are supported. Reopening drops the previous request's headers but
  // keeps proxy, credentials and timeouts.
  if (async || method.isEmpty() || url.isEmpty() || !easy_) return false;
  method_ = method;
  url_ = url;
  requestHeaders_.clear();
  opened_ = true;
  // Status fails until a new Send gets an answer.
  answered_ = false;
  return true;
}

bool WinHttpRequest::SetRequestHeader(const QString& name, const QString& value) {
  // Names may not hold ':', and neither part may hold CR or LF, since these would end the header
  // line early.
  if (!opened_ || name.isEmpty() || name.contains(QLatin1Char(':')) ||
      name.contains(QLatin1Char('\r')) || name.contains(QLatin1Char('\n')) ||
      value.contains(QLatin1Char('\r')) || value.contains(QLatin1Char('\n')))
    return false;
  requestHeaders_.append({name, value});
  return true;
}

bool WinHttpRequest::Send(const QByteArray& body) {
  if (!opened_) return false;
  CURL* h = static_cast<CURL*>(easy_);
  // Reset clears every option of the previous Send, so each Send sets all of them from the fields
  // again.
  curl_easy_reset(h);
  responseBody_.clear();
  responseHeaderLines_.clear();
  status_ = 0;
  answered_ = false;

  const QByteArray url = qv::toLocalCodePage(url_);
  const QByteArray method = qv::toLocalCodePage(method_.toUpper());
  const QByteArray proxy = qv::toLocalCodePage(proxyServer_);
  const QByteArray proxyUser = qv::toLocalCodePage(proxyUser_);
  const QByteArray proxyPassword = qv::toLocalCodePage(proxyPassword_);
  const QByteArray serverUser = qv::toLocalCodePage(serverUser_);
  const QByteArray serverPassword = qv::toLocalCodePage(serverPassword_);

  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, url.constData());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
  // Redirects from an https URL may lead only to https; an http start may go to either.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR,
                   qv::startsWithNoCase(url_, QStringLiteral("https:")) ? "https" : "http,https");

  // HEAD asks for no body. POST, PUT or any non-empty body is sent with an explicit size, so zero
  // bytes inside it are sent as well.
  if (method == "HEAD") {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (method == "POST" || method == "PUT" || !body.isEmpty()) {
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
  }
  // libcurl picks GET, HEAD or POST from the options above; other methods set the verb by name,
  // and GET with a body must be named, as the body would otherwise make it a POST.
  if (method != "GET" && method != "HEAD" && method != "POST")
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.constData());
  else if (method == "GET" && !body.isEmpty())
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");

  bool hasExpect = false;
  QStringList lines;
  for (const auto& [name, value] : requestHeaders_) {
    if (name.compare(QLatin1String("Expect"), Qt::CaseInsensitive) == 0) hasExpect = true;
    // libcurl drops "Name:" with nothing after it; "Name;" sends the empty header.
    lines.append(value.isEmpty() ? name + QLatin1Char(';') : name + QStringLiteral(": ") + value);
  }
  if (!hasExpect) lines.append(QStringLiteral("Expect:"));  // the object never waits for "100 Continue"
  const qv::curl::HeaderList headerList = qv::curl::headerList(lines);
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());

  if (proxySetting_ == 1) {
    curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
  } else if (proxySetting_ == 2 && !proxy.isEmpty()) {
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.constData());
  }
  if (!proxyUser.isEmpty()) {
    curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUser.constData());
    curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPassword.constData());
  }
  if (!serverUser.isEmpty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, serverUser.constData());
    curl_easy_setopt(h, CURLOPT_PASSWORD, serverPassword.constData());
  }

  // A connect limit is set only when both limits are finite; their sum bounds the whole setup,
  // e.g. 5000 + 10000 gives 15000 ms.
  if (resolveMs_ > 0 && connectMs_ > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(resolveMs_) + connectMs_);

  // The state lives on Send's stack, so the callbacks' pointers to it are valid only during
  // curl_easy_perform.
  TransferState state{&responseBody_, &responseHeaderLines_, qv::curl::StallClock(h), sendMs_, receiveMs_};
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &state);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, writeHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &state);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &state);
  // Progress callbacks are off by default; without this the stall limits would never be checked.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);

  const CURLcode rc = curl_easy_perform(h);
  curl_slist* none = nullptr;
  // The handle keeps the list's pointer, and the list is freed when Send returns, so the option is
  // cleared first.
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, none);
  if (rc != CURLE_OK) {
    // A failed send leaves nothing readable behind.
    responseBody_.clear();
    responseHeaderLines_.clear();
    return false;
  }
  long code = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &code);
  status_ = static_cast<int>(code);
  // A response code of 0 means no HTTP reply was read; Send then fails and Status stays
  // unavailable.
  answered_ = code != 0;
  return answered_;
}

QString WinHttpRequest::GetAllResponseHeaders() const {
  QString text;
  // Each kept line gets CRLF; status lines never reach the list, so only header fields appear.
  for (const QString& line : responseHeaderLines_) text += line + QStringLiteral("\r\n");
  return text;
}

bool WinHttpRequest::Status(int& status) const {
  if (!answered_) return false;
  status = status_;
  return true;
}
