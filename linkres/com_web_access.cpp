/*
 * Carries out the second transport's request as a chain of small text rules in comweb, then hands
 * the result to the platform request object. request fixes the method name and the URL scheme,
 * creates a WinHttpRequest, and applies an optional proxy and fixed timeouts. It then opens a
 * synchronous request, adds default headers to the caller's text, and sends the headers as pairs
 * with the cookie first. Body, raw headers, status and collected cookies come back through the
 * return value and the out texts.
 */
#include "com_web_access.h"

#include <QRegularExpression>
#include <QStringList>

#include "record.h"
#include "text_cut.h"
#include "text_util.h"
#include "winhttp_request.h"

namespace {

// Split at every CR and LF, trim each part, drop the empty ones.
QStringList headerTextLines(const QString& text) {
  static const QRegularExpression kBreaks(QStringLiteral("[\r\n]"));
  QStringList lines;
  for (const QString& part : text.split(kBreaks)) {
    const QString line = qv::trimBoth(part);
    if (!line.isEmpty()) lines.append(line);
  }
  return lines;
}

// The search resumes at the removal point, so back-to-back copies are all removed; the spaces
// around them stay, so "Cookie: a=1" gives " a=1".
QString removeAllNoCase(QString text, const QString& what) {
  qsizetype pos = 0;
  while ((pos = qv::findNoCase(text, what, pos)) >= 0) text.remove(pos, what.size());
  return text;
}

}  // namespace

QString headerName(const QString& line) {
  const qsizetype colon = line.indexOf(QLatin1Char(':'));
  return colon < 0 ? QString() : qv::trimBoth(line.left(colon));
}

QString headerValue(const QString& line) {
  const qsizetype colon = line.indexOf(QLatin1Char(':'));
  return colon < 0 ? QString() : qv::trimBoth(line.mid(colon + 1));
}

namespace comweb {

QString methodText(int method) {
  switch (method) {
    case 1: return QStringLiteral("POST");
    case 2: return QStringLiteral("HEAD");
    case 3: return QStringLiteral("PUT");
    case 4: return QStringLiteral("DELETE");
    case 5: return QStringLiteral("OPTIONS");
    case 6: return QStringLiteral("TRACE");
    case 7: return QStringLiteral("CONNECT");
    default: return QStringLiteral("GET");
  }
}

QString schemeFirstTest(const QString& url) {
  if (qv::findNoCase(url, QStringLiteral("http://")) < 0 &&
      qv::findNoCase(url, QStringLiteral("https://")) < 0)
    return QStringLiteral("http://") + url;
  return url;
}

QString schemeSecondTest(const QString& url) {
  if (!qv::startsWithNoCase(url, QStringLiteral("http"))) return QStringLiteral("http://") + url;
  return url;
}

// Names are searched anywhere in the text without regard to case, so a name that appears inside
// another header's value also counts as present. With empty input the text starts with CR LF, and
// the empty line this makes is dropped later by headerTextLines.
QString withDefaultHeaders(const QString& headerText, const QString& url, int method) {
  QString text = headerText;
  auto addWhenMissing = [&text](const QString& name, const QString& line) {
    if (qv::findNoCase(text, name) < 0) text += QStringLiteral("\r\n") + line;
  };
  addWhenMissing(QStringLiteral("Accept:"), QStringLiteral("Accept: */*"));
  addWhenMissing(QStringLiteral("Referer:"), QStringLiteral("Referer:") + url);
  addWhenMissing(QStringLiteral("Accept-Language:"), QStringLiteral("Accept-Language: zh-cn"));
  addWhenMissing(QStringLiteral("User-Agent:"),
                 QStringLiteral("User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"));
  if (method == 1)
    addWhenMissing(QStringLiteral("Content-Type:"),
                   QStringLiteral("Content-Type: application/x-www-form-urlencoded"));
  return text;
}

QList<QPair<QString, QString>> requestHeaderPairs(const QString& headerText, const QString& cookie) {
  QList<QPair<QString, QString>> pairs;
  if (!cookie.isEmpty())
    pairs.append({QStringLiteral("Cookie"), removeAllNoCase(cookie, QStringLiteral("Cookie:"))});
  for (const QString& line : headerTextLines(headerText)) {
    const QString name = headerName(line);
    const QString value = headerValue(line);
    // Only the exact value "keep - alive", spaces included, is dropped; every other Connection
    // line is passed on.
    if (name == QLatin1String("Connection") && value == QLatin1String("keep - alive")) continue;
    pairs.append({name, value});
  }
  return pairs;
}

QString receivedCookies(const QString& responseHeaders) {
  static const QString kTag = QStringLiteral("Set-Cookie:");
  QString out;
  for (const QString& line : headerTextLines(responseHeaders)) {
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    // The name test is case-sensitive, so lines named "set-cookie" are not collected.
    if (colon < 0 || line.left(colon) != QLatin1String("Set-Cookie")) continue;
    QString cookie;
    if (line.contains(QLatin1Char(';'))) {
      cookie = textBetween(line, kTag, QStringLiteral(";"));
    } else {
      // Without a ";" the whole line minus the tag is the cookie: "Set-Cookie: a=1" gives "a=1"
      // after trimming.
      cookie = line;
      cookie.remove(kTag, Qt::CaseSensitive);
    }
    out += qv::trimBoth(cookie) + QStringLiteral("; ");
  }
  // Each cookie is followed by "; ", so the last separator is cut: cookies a=1 and b=2 give "a=1;
  // b=2".
  if (out.endsWith(QStringLiteral("; "))) out.chop(2);
  return out;
}

}  // namespace comweb

int rg_WangLaoFangWenLei_COMBan::readFrom(qv::ByteReader& reader) {
  qv::readRecord(*this, reader);
  // The reader's failed state is checked once, after readRecord has read all four members; writing
  // never reports an error.
  return reader.failed() ? -3 : 0;
}

int rg_WangLaoFangWenLei_COMBan::writeTo(qv::ByteWriter& writer) const {
  qv::writeRecord(*this, writer);
  return 0;
}

QByteArray rg_WangLaoFangWenLei_COMBan::request(
    const QString& urlIn, int method, const QString& bodyText,
    const std::optional<QByteArray>& bodyBytes, const QString& headerTextIn, const QString& cookie,
    QString& cookiesReceived, QString& responseHeaders, QString& status, const QString& proxy,
    const QString& proxyUser, const QString& proxyPassword) const {
  // No apartment to enter here: the request object is a plain local of this call.
  const QString methodName = comweb::methodText(method);
  QString url = comweb::schemeFirstTest(urlIn);

  WinHttpRequest http;
  if (!http.isValid()) return QByteArray();

  if (!proxy.isEmpty()) {
    http.SetProxy(proxySetting, proxy);
    if (!proxyUser.isEmpty()) http.SetCredentials(proxyUser, proxyPassword, 1);
  }
  http.SetTimeouts(15000, 15000, 15000, 15000);
  url = comweb::schemeSecondTest(url);
  // The false third argument opens the request synchronously, so Send returns only after an answer
  // or a failure.
  http.Open(methodName, url, false);

  const QString headerText = comweb::withDefaultHeaders(headerTextIn, url, method);
  for (const auto& [name, value] : comweb::requestHeaderPairs(headerText, cookie))
    http.SetRequestHeader(name, value);

  // When the optional is empty, bodyText is sent as UTF-8; a given byte array, even an empty one,
  // is sent exactly as it is.
  http.Send(bodyBytes ? *bodyBytes : qv::toUtf8(bodyText));

  const QByteArray result = http.ResponseBody();
  responseHeaders = http.GetAllResponseHeaders();
  int code = 0;
  // A failed status read counts as no answer and gives the text "0".
  if (!http.Status(code)) code = 0;
  status = QString::number(code);
  cookiesReceived = comweb::receivedCookies(responseHeaders);
  return result;
}
