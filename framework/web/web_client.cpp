/*
 * Runs one blocking HTTP request with libcurl and returns what came back. request() turns every
 * text into local code-page bytes and sets up a fresh easy handle with the method, body or
 * multipart parts, headers, cookie, proxy, limits and redirects. It points three callbacks at a
 * Transfer on its stack; they fill the body and header lines and feed a StallClock, so a transfer
 * that moves no byte for the stall limit is aborted.
 */
#include "web_client.h"

#include <curl/curl.h>

#include <QFile>

#include <memory>

#include "build_settings.h"
#include "curl_setup.h"
#include "text_util.h"

namespace {

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MimeDeleter {
  void operator()(curl_mime* m) const { curl_mime_free(m); }
};

// What the callbacks of one transfer share.
struct Transfer {
  explicit Transfer(CURL* h) : clock(h) {}
  rg_WangYeFangWenXiangYingLei* response = nullptr;
  int stallLimitMs = 0;
  qv::curl::StallClock clock;
  bool stalled = false;
};

size_t writeBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->clock.touch();
  return qv::curl::appendToBuffer(data, size, count, &t->response->body);
}

// Each call carries one header line as libcurl delivers it, status lines included, so a followed
// redirect leaves the lines of every answer in order.
size_t writeHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  t->response->headerLines.append(qv::fromUtf8(QByteArray(data, static_cast<qsizetype>(n))));
  t->clock.touch();
  return n;
}

// A slow answer that keeps moving is never cut: only a whole stall limit without a byte is.
int onProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(user);
  const qint64 idle = t->clock.idleMs(dlnow, ulnow);
  // A limit of 0 turns the check off. Returning non-zero makes libcurl abort the transfer, and
  // stalled records that the stall check caused the abort; with a limit of 30000 ms, the 30000th
  // idle millisecond ends it.
  if (t->stallLimitMs > 0 && idle >= t->stallLimitMs) {
    t->stalled = true;
    return 1;
  }
  return 0;
}

}  // namespace

// Both limits come from build settings, and a value of 0 or below leaves that limit off.
rg_WangLaoFangWenLei::rg_WangLaoFangWenLei()
    : connectLimitMs_(QV_WEB_CONNECT_LIMIT_MS), stallLimitMs_(QV_WEB_STALL_LIMIT_MS) {}

rg_WangYeFangWenXiangYingLei rg_WangLaoFangWenLei::request(
    const QString& url, int method, const QString& body, const QStringList& headerLines,
    const QString& cookie, const QString& acceptEncoding, const QString& proxy,
    const QString& proxyUser, const QString& proxyPassword, int timeoutMs, int redirectLimit,
    const MultipartParts* parts) const {
  rg_WangYeFangWenXiangYingLei response;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  // Without a handle, the response is returned as default-constructed, with no error text.
  if (!easy) return response;
  CURL* h = easy.get();

  // Everything handed to libcurl stays alive until perform returns.
  const QByteArray urlBytes = qv::toLocalCodePage(url);
  const QByteArray bodyBytes = qv::toLocalCodePage(body);
  const QByteArray cookieBytes = qv::toLocalCodePage(cookie);
  const QByteArray encodingBytes = qv::toLocalCodePage(acceptEncoding);
  const QByteArray proxyBytes = qv::toLocalCodePage(proxy);
  const QByteArray proxyUserBytes = qv::toLocalCodePage(proxyUser);
  const QByteArray proxyPasswordBytes = qv::toLocalCodePage(proxyPassword);

  // NOSIGNAL keeps libcurl from using signals for its timeouts, which matters when requests run
  // off the main thread.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, urlBytes.constData());
  qv::curl::allowWebProtocolsOnly(h);
  if (connectLimitMs_ > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectLimitMs_));

  std::unique_ptr<curl_mime, MimeDeleter> mime;
  if (parts && !parts->names.isEmpty()) {
    mime.reset(curl_mime_init(h));
    for (qsizetype i = 0; i < parts->names.size(); ++i) {
      curl_mimepart* part = curl_mime_addpart(mime.get());
      curl_mime_name(part, qv::toLocalCodePage(parts->names[i]).constData());
      // Part i uploads files[i] when that path is non-empty and otherwise sends values[i]; an
      // entry missing from either list counts as empty.
      const QString file = i < parts->files.size() ? parts->files[i] : QString();
      if (!file.isEmpty()) {
        curl_mime_filedata(part, QFile::encodeName(file).constData());
      } else {
        const QByteArray value =
            qv::toLocalCodePage(i < parts->values.size() ? parts->values[i] : QString());
        curl_mime_data(part, value.constData(), static_cast<size_t>(value.size()));
      }
    }
    curl_easy_setopt(h, CURLOPT_MIMEPOST, mime.get());
    // CUSTOMREQUEST changes only the verb, so the multipart body still goes with it.
    if (method != qv::curl::kPost) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, qv::curl::methodName(method));
  } else if (method == qv::curl::kPost) {
    // The size is set so the body need not end at a NUL, and an empty body posts zero bytes.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(bodyBytes.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, bodyBytes.constData());
  } else if (method == qv::curl::kHead) {
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    // POSTFIELDS turns the request into a POST, so any body, even on GET, needs the custom verb to
    // keep the asked method; a GET without a body needs none.
    if (!bodyBytes.isEmpty()) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, static_cast<long>(bodyBytes.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, bodyBytes.constData());
    }
    if (method != qv::curl::kGet || !bodyBytes.isEmpty())
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, qv::curl::methodName(method));
  }

  const qv::curl::HeaderList headerList = qv::curl::headerList(headerLines);
  if (headerList) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headerList.get());

  if (!cookieBytes.isEmpty()) curl_easy_setopt(h, CURLOPT_COOKIE, cookieBytes.constData());
  // Always set: an empty string lets libcurl offer every encoding it supports and decode the
  // answer.
  curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, encodingBytes.constData());
  if (!proxyBytes.isEmpty()) {
    curl_easy_setopt(h, CURLOPT_PROXY, proxyBytes.constData());
    // Proxy credentials are sent only with a user name, and only when a proxy is given.
    if (!proxyUserBytes.isEmpty()) {
      curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxyUserBytes.constData());
      curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxyPasswordBytes.constData());
    }
  }
  // 0 or less means no overall limit, while the connect and stall limits still apply.
  if (timeoutMs > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutMs));
  qv::curl::followRedirects(h, redirectLimit);

  Transfer transfer(h);
  transfer.response = &response;
  transfer.stallLimitMs = stallLimitMs_;
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, writeBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, writeHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  char errorBuffer[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);

  const CURLcode rc = curl_easy_perform(h);
  // A stall keeps its own message, even though libcurl reports it as an aborted transfer.
  // Otherwise libcurl's detailed buffer text is preferred over its general text for the code.
  if (transfer.stalled)
    response.errorText = QStringLiteral("no data for %1 ms").arg(stallLimitMs_);
  else if (rc != CURLE_OK)
    response.errorText = QString::fromUtf8(errorBuffer[0] ? errorBuffer : curl_easy_strerror(rc));

  long status = 0;
  long redirects = 0;
  curl_off_t total = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  // TOTAL_TIME_T is in microseconds.
  curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &total);
  // A transfer cut by the stall limit brought no usable answer, even when its status line came.
  if (transfer.stalled) {
    status = 0;
    response.body.clear();
  }
  response.statusCode = static_cast<int32_t>(status);
  response.redirectCount = static_cast<int32_t>(redirects);
  response.totalTime = static_cast<int64_t>(total);
  // Parsing runs last, after every header line of the transfer has arrived.
  response.parseHeaderLines();
  return response;
}
