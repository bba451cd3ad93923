#pragma once
// The second transport of the configuration request: one synchronous request through the
// WinHttp request object (here the platform layer over libcurl), with its own default headers,
// cookie rules and "Set-Cookie" collection.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <cstdint>
#include <optional>

#include "byte_stream.h"

class rg_WangLaoFangWenLei_COMBan {
 public:
  static constexpr const char* kTextName = "rg_WangLaoFangWenLei_COMBan";
  static constexpr const char* kClassName = "Orvik::rg_WangLaoFangWenLei_COMBan";

  int32_t optionValue1 = 0;  // not read by the request
  int32_t optionValue2 = 0;  // not read by the request
  int32_t optionValue3 = 1;  // not read by the request
  int32_t proxySetting = 2;  // first argument of SetProxy (2: the given proxy server)

  template <class Self, class V>
  static void members(Self& s, V&& v) {
    v(nullptr, s.optionValue1);
    v(nullptr, s.optionValue2);
    v(nullptr, s.optionValue3);
    v(nullptr, s.proxySetting);
  }

  bool operator==(const rg_WangLaoFangWenLei_COMBan&) const = default;
  void reset() { *this = rg_WangLaoFangWenLei_COMBan(); }
  // Stream form: the four members as little-endian 32-bit integers. 0, or -3 on a short read.
  int readFrom(qv::ByteReader& reader);
  int writeTo(qv::ByteWriter& writer) const;

  // method: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 DELETE, 5 OPTIONS, 6 TRACE, 7 CONNECT, other GET.
  // bodyBytes, when given, is sent unchanged; otherwise bodyText as UTF-8.
  // Returns the response body. The out-texts are written only when the request object could
  // be made; status is "0" when no answer arrived.
  QByteArray request(const QString& url, int method, const QString& bodyText,
                     const std::optional<QByteArray>& bodyBytes, const QString& headerText,
                     const QString& cookie, QString& cookiesReceived, QString& responseHeaders,
                     QString& status, const QString& proxy = QString(),
                     const QString& proxyUser = QString(),
                     const QString& proxyPassword = QString()) const;
};

// The part of a header line before / after its first ":", trimmed (code <= 32 and U+3000);
// empty when the line has no ":".
QString headerName(const QString& line);
QString headerValue(const QString& line);

// The request's rules, one step each.
namespace comweb {
QString methodText(int method);
QString schemeFirstTest(const QString& url);   // "http://" unless http:// or https:// is anywhere
QString schemeSecondTest(const QString& url);  // "http://" unless the URL starts with "http"
QString withDefaultHeaders(const QString& headerText, const QString& url, int method);
// The (name, value) pairs handed to SetRequestHeader, in order: the cookie first (when given),
// then every header line.
QList<QPair<QString, QString>> requestHeaderPairs(const QString& headerText, const QString& cookie);
QString receivedCookies(const QString& responseHeaders);
}  // namespace comweb
