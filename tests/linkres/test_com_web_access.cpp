/*
 * Tests the COM-style web access class, its helper rules in comweb, and the WinHttpRequest layer
 * beneath it. Pure-function tests cover scheme prefixing, default header lines, header parsing and
 * Set-Cookie collection. Request tests call the link service's /echo path, whose body is the
 * request it received as JSON. comGet gathers that body with the cookie, header and status
 * out-texts. The last two tests use raw listeners to check that a stalled answer ends at its
 * receive timeout, and that file and ftp addresses are refused whether given directly or through a
 * redirect.
 */
#include <gtest/gtest.h>

#include "com_web_access.h"

#include "link_service_fixture.h"
#include "raw_listener.h"
#include "record.h"
#include "winhttp_request.h"

namespace {

std::string headerOf(const nlohmann::json& echo, const std::string& name) {
  for (const auto& pair : echo["headers"])
    if (pair[0].get<std::string>() == name) return pair[1].get<std::string>();
  return "<absent>";
}

struct ComAnswer {
  QByteArray body;
  // The out-texts start as "unset", so a test can tell whether the request overwrote them. After a
  // failed request they are expected to be empty, not "unset".
  QString cookies = QStringLiteral("unset");
  QString headers = QStringLiteral("unset");
  QString status = QStringLiteral("unset");
  // Parsing is done without exceptions, so a body that is not JSON gives a discarded value and the
  // header checks fail instead of throwing.
  nlohmann::json echo() const {
    return nlohmann::json::parse(body.constData(), body.constData() + body.size(), nullptr, false);
  }
};

// By default there are no extra headers, no cookie, method 0 and no proxy. The proxy password is
// always "pw".
ComAnswer comGet(const QString& url, const QString& headerText = QString(),
                 const QString& cookie = QString(), int method = 0,
                 const QString& proxy = QString(), const QString& proxyUser = QString()) {
  ComAnswer a;
  a.body = rg_WangLaoFangWenLei_COMBan().request(url, method, QString(), std::nullopt, headerText,
                                                 cookie, a.cookies, a.headers, a.status, proxy,
                                                 proxyUser, QStringLiteral("pw"));
  return a;
}

}  // namespace

TEST(ComWebRules, SchemeTests) {
  struct Case {
    const char* url;
    const char* afterBoth;
  };
  const Case cases[] = {
      {"example.com/a", "http://example.com/a"},
      {"HTTPS://example.com/a", "HTTPS://example.com/a"},
      {"https://example.com/", "https://example.com/"},
      // The first test sees "http://" further inside; the second one still adds it.
      {"ftp://x/?u=http://y", "http://ftp://x/?u=http://y"},
  };
  for (const Case& c : cases) {
    // The two tests run in order. The second can add a prefix the first let pass.
    const QString url = comweb::schemeSecondTest(comweb::schemeFirstTest(QString::fromUtf8(c.url)));
    EXPECT_EQ(url, QString::fromUtf8(c.afterBoth)) << c.url;
  }
}

TEST(ComWebRules, DefaultHeaderLines) {
  const QString url = QStringLiteral("http://h/p");
  const QString get = comweb::withDefaultHeaders(QStringLiteral("X: 1"), url, 0);
  // After the caller's own lines, Accept, Referer (no space after its colon, set to the URL),
  // Accept-Language and User-Agent are added.
  EXPECT_EQ(get, QStringLiteral("X: 1\r\nAccept: */*\r\nReferer:http://h/p\r\nAccept-Language: zh-cn"
                                "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"));
  // Each default is skipped when a line of that name is already present, with names compared
  // regardless of case.
  const QString own = comweb::withDefaultHeaders(
      QStringLiteral("referer: mine\r\nACCEPT: a\r\nUser-Agent: u\r\naccept-language: x"), url, 0);
  EXPECT_EQ(own, QStringLiteral("referer: mine\r\nACCEPT: a\r\nUser-Agent: u\r\naccept-language: x"));
  // Method 1 adds the form Content-Type at the end, method 0 adds none, and a caller's own
  // content-type, in any case, takes its place.
  EXPECT_TRUE(comweb::withDefaultHeaders(QString(), url, 1)
                  .endsWith(QStringLiteral("\r\nContent-Type: application/x-www-form-urlencoded")));
  EXPECT_FALSE(comweb::withDefaultHeaders(QString(), url, 0).contains(QStringLiteral("Content-Type")));
  EXPECT_FALSE(comweb::withDefaultHeaders(QStringLiteral("content-type: application/json"), url, 1)
                   .contains(QStringLiteral("urlencoded")));
}

TEST(ComWebRules, RequestHeaderPairs) {
  using Pairs = QList<QPair<QString, QString>>;
  // The cookie text becomes one "Cookie" pair. Here the space after the colon is kept in the
  // value.
  EXPECT_EQ(comweb::requestHeaderPairs(QString(), QStringLiteral("Cookie: a=1")),
            (Pairs{{QStringLiteral("Cookie"), QStringLiteral(" a=1")}}));
  // Several cookie entries separated by ";", with names in any case, are joined into one Cookie
  // pair as "a=1;b=2".
  EXPECT_EQ(comweb::requestHeaderPairs(QString(), QStringLiteral("cookie:a=1;COOKIE:b=2")),
            (Pairs{{QStringLiteral("Cookie"), QStringLiteral("a=1;b=2")}}));
  // Lines split at CR LF, CR or LF, and empty ones are dropped. Names and values are trimmed,
  // including the ideographic space, and the two Connection lines end up as one keep-alive pair.
  EXPECT_EQ(comweb::requestHeaderPairs(
                QStringLiteral("  A : 1 \r\n\r\nConnection: keep - alive\rConnection: keep-alive\n\u3000B:2"),
                QString()),
            (Pairs{{QStringLiteral("A"), QStringLiteral("1")},
                   {QStringLiteral("Connection"), QStringLiteral("keep-alive")},
                   {QStringLiteral("B"), QStringLiteral("2")}}));
}

TEST(ComWebRules, HeaderNameAndValue) {
  // The split happens at the first colon, so "v:w" stays whole as the value. Trimming covers
  // U+3000 as well as ordinary spaces.
  EXPECT_EQ(headerName(QStringLiteral(" Name :\u3000v:w ")), QStringLiteral("Name"));
  EXPECT_EQ(headerValue(QStringLiteral(" Name :\u3000v:w ")), QStringLiteral("v:w"));
  // A line without a colon gives neither a name nor a value.
  EXPECT_EQ(headerName(QStringLiteral("no colon")), QString());
  EXPECT_EQ(headerValue(QStringLiteral("no colon")), QString());
}

TEST(ComWebRules, ReceivedCookies) {
  // From each Set-Cookie line only the part before the first ";" is kept. The parts are joined
  // with "; ".
  EXPECT_EQ(comweb::receivedCookies(QStringLiteral("Set-Cookie: a=1; Path=/\r\nServer: x\r\nSet-Cookie: b=2\r\n")),
            QStringLiteral("a=1; b=2"));
  // Only the exact name "Set-Cookie" is collected, so lower-case and upper-case forms give
  // nothing.
  EXPECT_EQ(comweb::receivedCookies(QStringLiteral("set-cookie: a=1\r\nSET-COOKIE: b=2; x\r\n")), QString());
  EXPECT_EQ(comweb::receivedCookies(QStringLiteral("Server: x\r\n")), QString());
  EXPECT_EQ(comweb::receivedCookies(QString()), QString());
}

TEST(ComWebClass, MembersAndStreamForm) {
  rg_WangLaoFangWenLei_COMBan c;
  // A default object has a fixed stream form, which the next line compares.
  const QByteArray bytes = qv::objectToBytes(c);
  EXPECT_EQ(bytes.toHex(), QByteArray("00000000000000000100000002000000"));
  rg_WangLaoFangWenLei_COMBan d;
  d.proxySetting = 7;
  d.optionValue1 = -5;
  // == compares members, so changing proxySetting and optionValue1 makes d differ.
  EXPECT_FALSE(c == d);
  qv::ByteReader reader(qv::objectToBytes(d));
  rg_WangLaoFangWenLei_COMBan e;
  // Reading d's bytes into e gives 0 and an equal object. reset then restores the default members.
  EXPECT_EQ(e.readFrom(reader), 0);
  EXPECT_TRUE(e == d);
  e.reset();
  EXPECT_TRUE(e == c);
  qv::ByteReader shortReader(bytes.left(10));
  // Input cut to 10 bytes is refused with -3.
  EXPECT_EQ(e.readFrom(shortReader), -3);
}

TEST(ComWebAccess, SendsDefaultsAndCookie) {
  LinkService service;
  ASSERT_TRUE(service.running());
  // Written without a scheme: "http://" is put in front.
  const QString url = QStringLiteral("127.0.0.1:%1/echo").arg(service.port());
  // The blank line between the two header lines is dropped. The cookie text is sent as a Cookie
  // header with value "a=1".
  const ComAnswer a = comGet(url, QStringLiteral("Content-Type: application/json\r\n\r\nX-One: 1"),
                             QStringLiteral("Cookie: a=1"));
  ASSERT_EQ(a.status, QStringLiteral("200"));
  const auto echo = a.echo();
  EXPECT_EQ(echo["method"], "GET");
  EXPECT_EQ(headerOf(echo, "Accept"), "*/*");
  // The scheme added to the URL also shows up in the default Referer.
  EXPECT_EQ(headerOf(echo, "Referer"), ("http://" + url).toStdString());
  EXPECT_EQ(headerOf(echo, "Accept-Language"), "zh-cn");
  EXPECT_EQ(headerOf(echo, "User-Agent"), "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)");
  EXPECT_EQ(headerOf(echo, "X-One"), "1");
  EXPECT_EQ(headerOf(echo, "Cookie"), "a=1");
  // No Connection header is sent because the caller did not give one.
  EXPECT_EQ(headerOf(echo, "Connection"), "<absent>");
  // The header out-text holds the response's header lines without the leading status line.
  EXPECT_TRUE(a.headers.contains(QStringLiteral("Content-Type: application/json")));
  EXPECT_FALSE(a.headers.startsWith(QStringLiteral("HTTP/")));
}

TEST(ComWebAccess, StatusBodyAndSetCookieCollection) {
  LinkService service;
  ASSERT_TRUE(service.running());
  // The scripted answer sets three cookies: two with the name "Set-Cookie" and one with a
  // lower-case name.
  service.script(QStringLiteral("/echo"),
                 {{{"status", 404},
                   {"raw", "missing"},
                   {"headers", nlohmann::json::array({nlohmann::json::array({"Set-Cookie", "a=1; Path=/"}),
                                                      nlohmann::json::array({"Set-Cookie", "b=2"}),
                                                      nlohmann::json::array({"set-cookie", "c=3"})})}}});
  const ComAnswer a = comGet(service.origin() + QStringLiteral("/echo"));
  // The status out-text is the numeric code written as text.
  EXPECT_EQ(a.status, QStringLiteral("404"));
  EXPECT_EQ(a.body, QByteArray("missing"));
  // Python's server sends header names as given; the lower-case one is not collected.
  EXPECT_EQ(a.cookies, QStringLiteral("a=1; b=2"));
}

TEST(ComWebAccess, NoAnswerGivesStatusZeroAndEmptyTexts) {
  LinkService service;
  ASSERT_TRUE(service.running());
  service.script(QStringLiteral("/echo"), {{{"close", true}}});
  const ComAnswer a = comGet(service.origin() + QStringLiteral("/echo"));
  // A request with no answer gives status "0" and empties every out-text.
  EXPECT_EQ(a.status, QStringLiteral("0"));
  EXPECT_TRUE(a.body.isEmpty());
  EXPECT_EQ(a.headers, QString());
  EXPECT_EQ(a.cookies, QString());
}

TEST(ComWebAccess, UntrustedCertificateGivesStatusZero) {
  LinkService::Options options;
  options.tls = true;
  LinkService service(options);
  ASSERT_TRUE(service.running());
  // The TLS service's certificate is not accepted, so the request gets no answer.
  const ComAnswer a = comGet(service.origin() + QStringLiteral("/echo"));
  EXPECT_EQ(a.status, QStringLiteral("0"));
  EXPECT_TRUE(a.body.isEmpty());
}

TEST(ComWebAccess, PostGetsFormContentTypeAndProxyWithCredentials) {
  LinkService proxy;
  ASSERT_TRUE(proxy.running());
  // The host is under ".invalid", so the request can only succeed through the proxy given, which
  // is the link service itself.
  const ComAnswer a = comGet(QStringLiteral("http://proxied.invalid/echo"), QString(), QString(), 1,
                             QStringLiteral("127.0.0.1:%1").arg(proxy.port()),
                             QStringLiteral("user"));
  ASSERT_EQ(a.status, QStringLiteral("200"));
  const auto echo = a.echo();
  EXPECT_EQ(echo["method"], "POST");
  // The echo marks the request as one received in proxy form.
  EXPECT_EQ(echo["proxied"], true);
  EXPECT_EQ(headerOf(echo, "Content-Type"), "application/x-www-form-urlencoded");
  // The credentials go in a Proxy-Authorization header using the Basic scheme.
  EXPECT_EQ(headerOf(echo, "Proxy-Authorization"), "Basic dXNlcjpwdw==");
}

TEST(WinHttpLayer, ReceiveTimeOutEndsAStalledAnswer) {
  // The listener stops after the first body byte, so the transfer stalls partway through the
  // answer.
  RawListener stalled(RawListener::stallAfterFirstBodyByte());
  ASSERT_GT(stalled.port(), 0);
  WinHttpRequest http;
  ASSERT_TRUE(http.isValid());
  // All four timeouts are 300, and the receive timeout ends the stalled transfer.
  http.SetTimeouts(300, 300, 300, 300);
  const QString address = QStringLiteral("http://127.0.0.1:%1/direct").arg(stalled.port());
  ASSERT_TRUE(http.Open(QStringLiteral("GET"), address, false));
  EXPECT_FALSE(http.Send(QByteArray()));
  int status = -1;
  // After the failed Send, no status can be read and the body stays empty.
  EXPECT_FALSE(http.Status(status));
  EXPECT_TRUE(http.ResponseBody().isEmpty());
  EXPECT_FALSE(http.Open(QStringLiteral("GET"), address, true));  // synchronous only
}

TEST(WinHttpLayer, OnlyWebAddressesAndWebRedirects) {
  keepLoopbackDirect();
  LinkService service;
  ASSERT_TRUE(service.running());
  // The listener only greets, and it counts every connection it receives.
  RawListener ftp({{0, "220 ready\r\n"}});
  ASSERT_GT(ftp.port(), 0);
  for (const NonWebAddress& address : nonWebAddresses(service, ftp.port())) {
    WinHttpRequest http;
    ASSERT_TRUE(http.Open(QStringLiteral("GET"), address.url, false));
    // Every non-web address fails at Send, whether given directly or through the service's 302.
    EXPECT_FALSE(http.Send(QByteArray())) << address.url.toStdString();
    // "State:" is a line of /proc/self/status, so its absence shows the file was not read.
    EXPECT_FALSE(http.ResponseBody().contains("State:")) << address.url.toStdString();
  }
  // No connection reached the ftp listener, so the ftp address was never dialled either directly
  // or after a redirect.
  EXPECT_EQ(ftp.connections(), 0);
}
