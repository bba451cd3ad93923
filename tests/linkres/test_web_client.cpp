/*
 * Tests the request method of rg_WangLaoFangWenLei against a local LinkService echo endpoint and
 * against RawListener hosts that send scripted bytes or nothing at all. The tests cover: a status
 * of 0 only when no answer came, the redirect limit, the overall timeout, refused certificates,
 * proxies from the environment or from arguments, multipart bodies, the stall limit and non-web
 * schemes. Most checks read the echo reply through bodyJson and headerOf, which expect a JSON
 * object with method, body, path and a headers list of name/value pairs.
 */
#include <gtest/gtest.h>

#include <QUrl>
#include <cstdlib>

#include "build_settings.h"
#include "link_service_fixture.h"
#include "raw_listener.h"
#include "web_client.h"

namespace {

// Parses with exceptions off, so a reply that is not JSON gives a discarded value and the test's
// comparisons fail rather than throw.
nlohmann::json bodyJson(const rg_WangYeFangWenXiangYingLei& r) {
  return nlohmann::json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr, false);
}

// Header names are compared exactly, case included. A missing header yields "<absent>", so a
// failed EXPECT shows that the header was not sent rather than an empty value.
std::string headerOf(const nlohmann::json& echo, const std::string& name) {
  for (const auto& pair : echo["headers"])
    if (pair[0].get<std::string>() == name) return pair[1].get<std::string>();
  return "<absent>";
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied at once, because the pointer getenv returns may not survive a later
    // setenv.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_) setenv(name_, old_.c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; every caller here passes a
  // string literal.
  const char* name_;
  std::string old_;
  bool had_ = false;
};

}  // namespace

TEST(WebClient, PostSendsBodyHeadersAndCookie) {
  LinkService service;
  ASSERT_TRUE(service.running());
  const auto r = rg_WangLaoFangWenLei().request(
      service.origin() + QStringLiteral("/echo"), 1, QStringLiteral("{\"k\": \"值\"}"),
      {QStringLiteral("Content-Type: application/json"), QStringLiteral("X-Test: one")},
      QStringLiteral("a=1; b=2"));
  ASSERT_EQ(r.statusCode, 200);
  const auto echo = bodyJson(r);
  EXPECT_EQ(echo["method"], "POST");
  EXPECT_EQ(echo["body"], "{\"k\": \"值\"}");
  EXPECT_EQ(headerOf(echo, "X-Test"), "one");
  EXPECT_EQ(headerOf(echo, "Content-Type"), "application/json");
  EXPECT_EQ(headerOf(echo, "Cookie"), "a=1; b=2");
}

TEST(WebClient, StatusZeroOnlyWithoutAnAnswer) {
  LinkService service;
  ASSERT_TRUE(service.running());
  // Each request to /echo takes the next scripted reply in order: the first connection is closed
  // with no answer, and the second gets a 404 with body "gone".
  service.script(QStringLiteral("/echo"), {{{"close", true}}, {{"status", 404}, {"raw", "gone"}}});
  const QString url = service.origin() + QStringLiteral("/echo");
  const auto closed = rg_WangLaoFangWenLei().request(url);
  EXPECT_EQ(closed.statusCode, 0);
  EXPECT_TRUE(closed.body.isEmpty());
  const auto notFound = rg_WangLaoFangWenLei().request(url);
  EXPECT_EQ(notFound.statusCode, 404);
  EXPECT_EQ(notFound.body, QByteArray("gone"));
  // Nothing listens on the port of a stopped service.
  int deadPort = 0;
  {
    LinkService stopped;
    // The service is destroyed at the end of this block, so its port is free and the request below
    // is refused.
    deadPort = stopped.port();
  }
  const auto refused =
      rg_WangLaoFangWenLei().request(QStringLiteral("http://127.0.0.1:%1/echo").arg(deadPort));
  EXPECT_EQ(refused.statusCode, 0);
}

TEST(WebClient, RedirectLimitZeroKeepsLocationMinusOneFollows) {
  LinkService service;
  ASSERT_TRUE(service.running());
  const QString target = service.origin() + QStringLiteral("/echo");
  // The target is percent-encoded so that it travels as the single location query value.
  const QString link = service.origin() + QStringLiteral("/direct?status=302&location=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(target));
  // The last argument is the redirect limit: 0 returns the 302 as received, with its Location
  // reported.
  const auto kept = rg_WangLaoFangWenLei().request(link, 0, {}, {}, {}, {}, {}, {}, {}, -1, 0);
  EXPECT_EQ(kept.statusCode, 302);
  EXPECT_EQ(kept.location, target);
  // With a limit of -1 the redirect is followed, so the final answer is the echo of /echo and one
  // hop is counted.
  const auto followed = rg_WangLaoFangWenLei().request(link, 0, {}, {}, {}, {}, {}, {}, {}, -1, -1);
  EXPECT_EQ(followed.statusCode, 200);
  EXPECT_EQ(followed.redirectCount, 1);
  EXPECT_EQ(bodyJson(followed)["path"], "/echo");
  // A relative Location is reported as sent.
  const auto relative = rg_WangLaoFangWenLei().request(
      service.origin() + QStringLiteral("/direct?status=301&location=%2Fnext%3Fa%3D1"), 0, {}, {},
      {}, {}, {}, {}, {}, -1, 0);
  EXPECT_EQ(relative.statusCode, 301);
  EXPECT_EQ(relative.location, QStringLiteral("/next?a=1"));
}

TEST(WebClient, TimeOutBoundsTheWholeRequest) {
  // Headers and the first body byte arrive, the rest never does; far below the stall limit.
  RawListener slowBodyHost(RawListener::stallAfterFirstBodyByte());
  ASSERT_GT(slowBodyHost.port(), 0);
  const auto slowBody = rg_WangLaoFangWenLei().request(
      QStringLiteral("http://127.0.0.1:%1/direct").arg(slowBodyHost.port()), 0, {}, {}, {}, {}, {}, {}, {}, 500, 0);
  // A timeout that strikes after the headers still keeps their status and the one body byte
  // received, rather than reporting status 0.
  EXPECT_EQ(slowBody.statusCode, 200);
  EXPECT_EQ(slowBody.body, QByteArray("d"));
  RawListener silentHost;  // no headers at all
  ASSERT_GT(silentHost.port(), 0);
  const auto slowHead = rg_WangLaoFangWenLei().request(
      QStringLiteral("http://127.0.0.1:%1/direct").arg(silentHost.port()), 0, {}, {}, {}, {}, {}, {}, {}, 500, 0);
  // With no headers before the 500 ms limit, there is no answer at all, so the status is 0.
  EXPECT_EQ(slowHead.statusCode, 0);
}

TEST(WebClient, UntrustedCertificateGivesNoAnswer) {
  LinkService::Options options;
  options.tls = true;
  LinkService service(options);
  ASSERT_TRUE(service.running());
  const auto r = rg_WangLaoFangWenLei().request(service.origin() + QStringLiteral("/echo"));
  EXPECT_EQ(r.statusCode, 0);
  // The service records no request, which shows the connection ended during the handshake before
  // any HTTP was sent.
  EXPECT_TRUE(service.requestsTo(QStringLiteral("/echo")).empty());
}

TEST(WebClient, ProxyFromEnvironmentWhenNoneGivenAndArgumentWhenGiven) {
  LinkService proxy;
  ASSERT_TRUE(proxy.running());
  // The host does not exist: only a proxy can answer for it.
  const QString url = QStringLiteral("http://proxied.invalid/echo");
  {
    // The proxy's origin goes into http_proxy for this block only; the echo reports the absolute
    // target URL and flags the request as proxied.
    ScopedEnv env("http_proxy", proxy.origin().toUtf8().constData());
    const auto r = rg_WangLaoFangWenLei().request(url);
    ASSERT_EQ(r.statusCode, 200);
    EXPECT_EQ(bodyJson(r)["target"], "http://proxied.invalid/echo");
    EXPECT_EQ(bodyJson(r)["proxied"], true);
  }
  {
    ScopedEnv env("http_proxy", nullptr);
    // The environment proxy is unset here, so only these arguments (proxy origin, user, password)
    // can route the request.
    const auto viaArgument = rg_WangLaoFangWenLei().request(url, 0, {}, {}, {}, {}, proxy.origin(),
                                                            QStringLiteral("user"),
                                                            QStringLiteral("pw"));
    ASSERT_EQ(viaArgument.statusCode, 200);
    EXPECT_EQ(headerOf(bodyJson(viaArgument), "Proxy-Authorization"), "Basic dXNlcjpwdw==");
    // With no proxy at all the host cannot resolve, so the status is 0; the 3000 ms limit bounds
    // the wait.
    const auto direct = rg_WangLaoFangWenLei().request(url, 0, {}, {}, {}, {}, {}, {}, {}, 3000);
    EXPECT_EQ(direct.statusCode, 0);
  }
}

TEST(WebClient, MultipartPartsFromTextsAndFiles) {
  LinkService service;
  ASSERT_TRUE(service.running());
  const QString file = QString::fromUtf8(QV_LINK_SERVICE_SCRIPT);  // any readable file
  // names, values and files are parallel lists: the first entry sends a text value, and the second
  // sends the file with its own file name as filename.
  rg_WangLaoFangWenLei::MultipartParts parts;
  parts.names = {QStringLiteral("field"), QStringLiteral("upload")};
  parts.values = {QStringLiteral("值1"), QString()};
  parts.files = {QString(), file};
  const auto r = rg_WangLaoFangWenLei().request(service.origin() + QStringLiteral("/echo"), 1, {}, {},
                                                {}, {}, {}, {}, {}, 5000, 0, &parts);
  ASSERT_EQ(r.statusCode, 200);
  const auto echo = bodyJson(r);
  EXPECT_NE(headerOf(echo, "Content-Type").find("multipart/form-data"), std::string::npos);
  const std::string body = echo["body"];
  EXPECT_NE(body.find("name=\"field\"\r\n\r\n值1\r\n"), std::string::npos);
  // The file name and contents below depend on QV_LINK_SERVICE_SCRIPT pointing at link_service.py.
  EXPECT_NE(body.find("name=\"upload\"; filename=\"link_service.py\""), std::string::npos);
  EXPECT_NE(body.find("Local link-parsing service"), std::string::npos);
}

// A listener that accepts and never answers, or goes silent after the status line: the request
// gives up after the stall limit and ends as one without an answer.
TEST(WebClient, GivesUpWhenNothingArrives) {
  EXPECT_EQ(rg_WangLaoFangWenLei().connectLimitMs(), QV_WEB_CONNECT_LIMIT_MS);
  EXPECT_EQ(rg_WangLaoFangWenLei().stallLimitMs(), QV_WEB_STALL_LIMIT_MS);
  struct Case {
    const char* name;
    QList<RawListener::Piece> pieces;
    int method;
  } cases[] = {
      {"GET, nothing at all", {}, 0},
      {"POST, nothing at all", {}, 1},
      {"status line and part of the body, then silence",
       {{0, "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\n{\"msg\""}}, 0},
  };
  for (const Case& c : cases) {
    RawListener silent(c.pieces);
    ASSERT_GT(silent.port(), 0);
    rg_WangLaoFangWenLei client;
    // The limits are lowered so that each silent case ends within seconds; 700 is the stall limit,
    // given second, as in the next test's 1500.
    client.setTransferLimits(2000, 700);
    const auto r = client.request(QStringLiteral("http://127.0.0.1:%1/Read_ini?sign=x").arg(silent.port()),
                                  c.method, c.method == 1 ? QStringLiteral("{}") : QString());
    EXPECT_EQ(r.statusCode, 0) << c.name;
    EXPECT_TRUE(r.body.isEmpty()) << c.name;
    EXPECT_TRUE(r.errorText.contains(QLatin1String("no data"))) << c.name << ": " << r.errorText.toStdString();
    // There is exactly one connection per case, so a stalled request is not retried.
    EXPECT_EQ(silent.connections(), 1) << c.name;
  }
}

TEST(WebClient, SlowAnswerThatKeepsMovingIsNotCut) {
  // Sixty body bytes 50 ms apart: three seconds in all, twice a 1500 ms stall limit. Each pause is far
  // below the limit, so a busy machine that delays a byte does not make it a stall.
  QByteArray body;
  // The body is 60 bytes of repeating digits 0 to 9.
  for (int i = 0; i < 60; ++i) body.append(static_cast<char>('0' + i % 10));
  QList<RawListener::Piece> pieces{
      {0, "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n"}};
  // Each byte is sent 50 ms after the previous one: 60 × 50 = 3000 ms in all, yet no single gap
  // comes near the 1500 ms stall limit.
  for (const char byte : body) pieces.append({50, QByteArray(1, byte)});
  RawListener slow(pieces);
  ASSERT_GT(slow.port(), 0);
  rg_WangLaoFangWenLei client;
  client.setTransferLimits(2000, 1500);
  const auto r = client.request(QStringLiteral("http://127.0.0.1:%1/vip_analysis").arg(slow.port()));
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.body, body);
  EXPECT_TRUE(r.errorText.isEmpty()) << r.errorText.toStdString();
}

// Only http and https are spoken, and redirects lead only there: no file is read and no
// other listener is contacted.
TEST(WebClient, OnlyWebAddressesAndWebRedirects) {
  keepLoopbackDirect();
  LinkService service;
  ASSERT_TRUE(service.running());
  RawListener ftp({{0, "220 ready\r\n"}});
  ASSERT_GT(ftp.port(), 0);
  // Addresses reached through a redirect from the service stop at that 302 even with an unlimited
  // redirect limit; the others give status 0. Both kinds must carry error text.
  for (const NonWebAddress& a : nonWebAddresses(service, ftp.port())) {
    const auto r = rg_WangLaoFangWenLei().request(a.url, 0, {}, {}, {}, {}, {}, {}, {}, -1, -1);
    EXPECT_EQ(r.statusCode, a.viaRedirect ? 302 : 0) << a.url.toStdString();
    EXPECT_FALSE(r.body.contains("State:")) << a.url.toStdString();
    EXPECT_FALSE(r.errorText.isEmpty()) << a.url.toStdString();
  }
  // The listener greets like an FTP server; zero connections shows that no address reached it,
  // directly or by redirect.
  EXPECT_EQ(ftp.connections(), 0);
}
