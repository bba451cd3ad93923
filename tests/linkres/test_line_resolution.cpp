/*
 * Exercises resolveLineLink, which turns a provider key, share link and extract code into the
 * global download outputs (address, header lines, referer, cookie, user agent) and may fill a
 * per-provider header template. Most cases point gServiceBaseUrl at a LinkService fixture and
 * script its /vip_analysis answers. They then read back the globals and the requests the fixture
 * recorded, including whether the signature checked. The fixed-link and Alist keys instead request
 * the link itself and follow only a 301 or 302 to a web or relative Location. The outputs are
 * globals cleared before each test, while header templates keep whatever earlier resolutions wrote
 * into them.
 */
#include <gtest/gtest.h>

#include <QUrl>

#include "cloud_config.h"
#include "line_resolution.h"
#include "link_service_fixture.h"
#include "providers.h"
#include "raw_listener.h"

namespace {

// The browser user agent that the fixed-link rows and several provider rows expect in their
// User-Agent line.
const QString kBrowserUa = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/123.0.0.0 Safari/537.36 Edg/123.0.0.0");
// The Quark header line carries this user agent, while the filled Quark template ends with the
// different built-in line below, which resolution leaves as it is.
const QString kQuarkUa = QStringLiteral(
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "quark-cloud-drive/2.5.55 Chrome/100.0.4896.160 Electron/18.3.5.12-a038f7b798 "
    "Safari/537.36 Channel/pckk_360_daily");
const QString kQuarkTemplateUaLine = QStringLiteral(
    "User-Agent:Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "quark-cloud-drive/3.7.0 Chrome/100.0.4896.160 Electron/18.3.5.17-1a44cfa97d Safari/537.36 "
    "Channel/pckk_other_ch");

// Resets every output global that resolution writes. The header templates are not reset, so their
// contents carry over between tests.
void clearOutputs() {
  gLineProvider.clear();
  gDownloadUrl.clear();
  gDownloadHeaders.clear();
  gDownloadReferer.clear();
  gDownloadCookie.clear();
  gDownloadUserAgent.clear();
}

class LineResolution : public ::testing::Test {
 protected:
  // Each test gets its own fixture service, and the assertion stops the test if that service did
  // not start.
  void SetUp() override {
    clearOutputs();
    ASSERT_TRUE(service.running());
    gServiceBaseUrl = service.origin();
  }
  // Scripts a single successful /vip_analysis answer; resolution reads Download, Referer and
  // Cookie from its data object.
  void answerWith(const nlohmann::json& data) {
    service.script(QStringLiteral("/vip_analysis"), {{{"json", {{"msg", "OK"}, {"data", data}}}}});
  }
  // The fixture's /direct/file.7z path takes its status, Location and other answer details from
  // this query.
  QString direct(const QString& query) const {
    return service.origin() + QStringLiteral("/direct/file.7z?") + query;
  }
  // Percent-encodes a whole address so that it travels as a single query value.
  static QString encoded(const QString& text) {
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
  }
  LinkService service;
};

}  // namespace

TEST_F(LineResolution, QuarkFillsTemplateAndHeaderLinesAndALaterOneReplacesThem) {
  answerWith({{"Download", "https://dl.example/a.7z"}, {"Referer", "https://pan.example/"}, {"Cookie", "pus=1"}});
  ASSERT_EQ(resolveLineLink(QStringLiteral("Quark"), QStringLiteral("https://pan.example/s/1"),
                            QStringLiteral("ab12")),
            QStringLiteral("OK"));
  EXPECT_EQ(gLineProvider, QStringLiteral("Quark"));
  EXPECT_EQ(gDownloadUrl, QStringLiteral("https://dl.example/a.7z"));
  EXPECT_EQ(gDownloadReferer, QStringLiteral("https://pan.example/"));
  EXPECT_EQ(gDownloadCookie, QStringLiteral("pus=1"));
  EXPECT_EQ(gDownloadUserAgent, kQuarkUa);
  // Header lines come in the order Referer, Cookie, User-Agent, each written as name, colon and
  // value with no space.
  EXPECT_EQ(gDownloadHeaders, (QStringList{QStringLiteral("Referer:https://pan.example/"),
                                           QStringLiteral("Cookie:pus=1"),
                                           QStringLiteral("User-Agent:") + kQuarkUa}));
  // The template's placeholders are replaced by the answer's Referer and Cookie, joined by CRLF,
  // ahead of the template's own user-agent line.
  EXPECT_EQ(gHeaderTemplateQuark, QStringLiteral("Referer:https://pan.example/\r\nCookie:pus=1\r\n") +
                                      kQuarkTemplateUaLine);

  const auto requests = service.requestsTo(QStringLiteral("/vip_analysis"));
  ASSERT_EQ(requests.size(), 1u);
  // Each recorded request holds its method, raw body, parsed body_json and whether its signature
  // checked out.
  EXPECT_EQ(requests[0]["method"], "POST");
  EXPECT_EQ(requests[0]["sign_ok"], true);
  const auto& body = requests[0]["body_json"];
  EXPECT_EQ(body["Netdisk"], "Quark");
  EXPECT_EQ(body["ShareLink"], "https://pan.example/s/1");
  EXPECT_EQ(body["Extract"], "ab12");
  // The raw body, not just its parsed form, must begin with the Sign field written with exactly
  // this spacing.
  EXPECT_EQ(requests[0]["body"].get<std::string>().rfind("{\"Sign\": \"", 0), 0u);

  // A later resolution leaves only its own values; no cookie gives an empty cookie line.
  answerWith({{"Download", "https://dl.example/b.7z"}, {"Referer", "R2"}});
  ASSERT_EQ(resolveLineLink(QStringLiteral("Quark"), QStringLiteral("s2"), QString()), QStringLiteral("OK"));
  EXPECT_EQ(gDownloadHeaders, (QStringList{QStringLiteral("Referer:R2"), QStringLiteral("Cookie:"),
                                           QStringLiteral("User-Agent:") + kQuarkUa}));
  // The template still held the first answer's values, so getting only the second answer's values
  // shows the template is rebuilt from its built-in text rather than edited in place.
  EXPECT_EQ(gHeaderTemplateQuark, QStringLiteral("Referer:R2\r\nCookie:\r\n") + kQuarkTemplateUaLine);
}

TEST_F(LineResolution, ProviderRowsOfTheServiceBranch) {
  struct Case {
    const char16_t* key;
    QStringList headers;  // with Referer "R" and Cookie "C" in the answer
    QString* tmpl;
    // Compared with startsWith because the templates continue with lines that the answer does not
    // set.
    QString filledTemplateStart;
  };
  const QString ua123 = QStringLiteral("123pan/v2.3.11(Android 9;Xiaomi MI 9)");
  const QString uaAli = QStringLiteral(
      "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) aDrive/4.15.0 "
      "Chrome/108.0.5359.215 Electron/22.3.24 Safari/537.36");
  // Some templates put Cookie before Referer or write user-agent in lower case, while the header
  // lines always start with Referer.
  const Case cases[] = {
      {u"tianyi", {QStringLiteral("Referer:R"), QStringLiteral("User-Agent:Dart/2.19 (dart:io)")},
       &gHeaderTemplateTianyi, QStringLiteral("Referer:R\r\nuser-agent:Dart/2.19 (dart:io)")},
      {u"123pan", {QStringLiteral("Referer:R"), QStringLiteral("User-Agent:") + ua123},
       &gHeaderTemplate123pan, QStringLiteral("Referer:R\r\nUser-Agent:123pan")},
      {u"QQmail", {QStringLiteral("Referer:R"), QStringLiteral("Cookie:C"), QStringLiteral("User-Agent:") + kBrowserUa},
       &gHeaderTemplateQqmail, QStringLiteral("Cookie:C\r\nReferer:R\r\n")},
      {u"weiyun", {QStringLiteral("Referer:R"), QStringLiteral("Cookie:C"), QStringLiteral("User-Agent:Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) WeiyunApp/5.2.1384 Chrome/108.0.5359.215 Electron/22.3.17 Safari/537.36")},
       &gHeaderTemplateWeiyun, QStringLiteral("Cookie:C\r\nReferer:R\r\n")},
      {u"Cloudreve", {QStringLiteral("Referer:R")}, &gHeaderTemplateCloudreve, QStringLiteral("Referer:R\r\n")},
      {u"aliyundrive", {QStringLiteral("Referer:R"), QStringLiteral("User-Agent:") + uaAli},
       &gHeaderTemplateCloudreve, QStringLiteral("Referer:R\r\n")},
      {u"lanzouU", {QStringLiteral("Referer:R"), QStringLiteral("User-Agent:") + kBrowserUa},
       &gHeaderTemplateCloudreve, QStringLiteral("Referer:R\r\n")},
      {u"", {QStringLiteral("Referer:R"), QStringLiteral("User-Agent:") + kBrowserUa},
       &gHeaderTemplateCloudreve, QStringLiteral("Referer:R\r\n")},
  };
  for (const Case& c : cases) {
    const QString key = QString::fromUtf16(c.key);
    // A marker value shows whether this key's resolution writes the cookie global at all.
    gDownloadCookie = QStringLiteral("before");
    answerWith({{"Download", "https://dl.example/x"}, {"Referer", "R"}, {"Cookie", "C"}});
    ASSERT_EQ(resolveLineLink(key, QStringLiteral("link"), QString()), QStringLiteral("OK")) << key.toStdString();
    EXPECT_EQ(gLineProvider, key);
    EXPECT_EQ(gDownloadHeaders, c.headers) << key.toStdString();
    EXPECT_TRUE(c.tmpl->startsWith(c.filledTemplateStart)) << key.toStdString();
    // Only rows with Cookie:C as the middle of three lines read the cookie; the two-line first
    // row, for example, leaves "before" in place.
    const bool readsCookie = c.headers.size() == 3 && c.headers[1] == QStringLiteral("Cookie:C");
    EXPECT_EQ(gDownloadCookie, readsCookie ? QStringLiteral("C") : QStringLiteral("before")) << key.toStdString();
    // The Netdisk field carries the key unchanged, including the empty key.
    EXPECT_EQ(service.requestsTo(QStringLiteral("/vip_analysis")).back()["body_json"]["Netdisk"],
              key.toStdString());
  }
}

TEST_F(LineResolution, CloudreveAddressGetsAmpersandOthersKeepTheEscape) {
  const std::string address = "https://cr.example/f?a=1\\u0026b=2";  // backslash, "u0026"
  answerWith({{"Download", address}});
  ASSERT_EQ(resolveLineLink(QStringLiteral("Cloudreve"), QStringLiteral("s"), QString()), QStringLiteral("OK"));
  // For the "Cloudreve" key the literal six characters backslash-u0026 become "&", giving a=1&b=2.
  // Other keys get the address exactly as the service sent it.
  EXPECT_EQ(gDownloadUrl, QStringLiteral("https://cr.example/f?a=1&b=2"));
  answerWith({{"Download", address}});
  ASSERT_EQ(resolveLineLink(QStringLiteral("lanzouU"), QStringLiteral("s"), QString()), QStringLiteral("OK"));
  EXPECT_EQ(gDownloadUrl, QString::fromStdString(address));
}

TEST_F(LineResolution, ShareLinkWithQuotesReachesTheServiceAsValidJson) {
  const QString link = QStringLiteral("https://pan.example/s/\"q\"\\x 提取码: 9z\tend");
  answerWith({{"Download", "https://dl.example/x"}});
  ASSERT_EQ(resolveLineLink(QStringLiteral("Quark"), link, QStringLiteral("9z\"")), QStringLiteral("OK"));
  const auto requests = service.requestsTo(QStringLiteral("/vip_analysis"));
  ASSERT_EQ(requests.size(), 1u);
  // The quotes, backslash and tab in the link and extract code must come out escaped so the body
  // still parses as an object. On failure the raw body is printed.
  ASSERT_TRUE(requests[0]["body_json"].is_object()) << requests[0]["body"];
  EXPECT_EQ(requests[0]["body_json"]["ShareLink"], link.toStdString());
  EXPECT_EQ(requests[0]["body_json"]["Extract"], "9z\"");
  EXPECT_EQ(requests[0]["sign_ok"], true);
}

TEST_F(LineResolution, ServiceFailuresAndWhatTheyLeave) {
  struct Case {
    nlohmann::json answer;
    QString expected;
    bool urlCleared;
  };
  // A 404 status or a "close" answer gives a message with the response code, 404 or 0, even when
  // the body says OK. Any other msg, even lower-case "ok", comes back as is. A missing msg or a
  // non-JSON body gives an empty string.
  const Case cases[] = {
      {{{"status", 404}, {"json", {{"msg", "OK"}}}}, QStringLiteral("下载地址请求出错，响应码404"), false},
      {{{"close", true}}, QStringLiteral("下载地址请求出错，响应码0"), false},
      {{{"json", {{"msg", "分享已取消"}}}}, QStringLiteral("分享已取消"), false},
      {{{"json", {{"msg", "ok"}, {"data", {{"Download", "x"}}}}}}, QStringLiteral("ok"), false},
      {{{"json", {{"data", {{"Download", "x"}}}}}}, QString(), false},
      {{{"raw", "not json"}}, QString(), false},
      {{{"json", {{"msg", "OK"}, {"data", {{"Referer", "r"}}}}}}, QStringLiteral("未能获取到下载链接，或重新打开下载器试试"), true},
      {{{"json", {{"msg", "OK"}, {"data", {{"Download", 5}}}}}}, QStringLiteral("未能获取到下载链接，或重新打开下载器试试"), true},
  };
  // Each round first runs a successful resolution for another key, so any output that a failure
  // touched would show.
  for (const Case& c : cases) {
    // Outputs of an earlier successful resolution.
    answerWith({{"Download", "https://dl.example/prev"}, {"Referer", "P"}, {"Cookie", "PC"}});
    ASSERT_EQ(resolveLineLink(QStringLiteral("UC"), QStringLiteral("s"), QString()), QStringLiteral("OK"));
    const QString tmplBefore = gHeaderTemplateUc;
    const QStringList headersBefore = gDownloadHeaders;

    service.script(QStringLiteral("/vip_analysis"), nlohmann::json::array({c.answer}));
    EXPECT_EQ(resolveLineLink(QStringLiteral("Quark"), QStringLiteral("s"), QString()), c.expected)
        << c.answer.dump();
    // Only an OK answer without a string Download clears the address. Every other output stays as
    // before, including the provider key and the earlier key's template.
    EXPECT_EQ(gDownloadUrl, c.urlCleared ? QString() : QStringLiteral("https://dl.example/prev")) << c.answer.dump();
    EXPECT_EQ(gLineProvider, QStringLiteral("UC"));
    EXPECT_EQ(gDownloadReferer, QStringLiteral("P"));
    EXPECT_EQ(gDownloadCookie, QStringLiteral("PC"));
    EXPECT_EQ(gDownloadHeaders, headersBefore);
    EXPECT_EQ(gHeaderTemplateUc, tmplBefore);
  }
}

TEST_F(LineResolution, FixedLinkRedirectAndRefererRules) {
  const QString origin = service.origin();
  struct Case {
    QString link;
    QString address;
    QString referer;
  };
  const QString ali = QStringLiteral("https://cdn.aliyundrive.example/f/game.7z?x=1");
  const QString vip = QStringLiteral("https://") + gPan123VipHost + QStringLiteral("/d/game.7z");
  const QString plain200 = direct(QStringLiteral("status=200"));
  const QString vip200 = direct(QStringLiteral("status=200&h=") + gPan123VipHost);
  const QString ali200 = direct(QStringLiteral("status=200&h=aliyundrive"));
  const QString see303 = direct(QStringLiteral("status=303&location=") + encoded(ali));
  const QString error500 = direct(QStringLiteral("status=500"));
  const QString fileRedirect = direct(QStringLiteral("status=302&location=") + encoded(QStringLiteral("file:///etc/passwd")));
  const QString ftpRedirect = direct(QStringLiteral("status=301&location=") + encoded(QStringLiteral("ftp://127.0.0.1/game.7z")));
  const QString aliFtpRedirect =
      direct(QStringLiteral("status=302&location=") + encoded(QStringLiteral("ftp://aliyundrive.example/game.7z")));
  // The referer is the address text through the first "/" at or after index 8, or "/" when there
  // is none. So an empty address and "/rel/game.7z" both give "/". gAliyundriveOrigin replaces the
  // derived referer only in the first row, where the redirect to that host is taken.
  const Case cases[] = {
      {direct(QStringLiteral("status=302&location=") + encoded(ali)), ali, gAliyundriveOrigin},
      {plain200, plain200, origin + QStringLiteral("/")},
      {direct(QStringLiteral("status=301&location=") + encoded(vip)), vip,
       QStringLiteral("https://") + gPan123VipHost + QStringLiteral("/")},  // derived, not the VIP rule
      {vip200, vip200, QStringLiteral("https://") + gPan123VipHost + QStringLiteral("/")},
      {ali200, ali200, origin + QStringLiteral("/")},
      {direct(QStringLiteral("status=301")), QString(), QStringLiteral("/")},  // no Location
      {direct(QStringLiteral("status=302&location=%2Frel%2Fgame.7z")), QStringLiteral("/rel/game.7z"),
       QStringLiteral("/")},
      // Other statuses keep the link itself.
      {see303, see303, origin + QStringLiteral("/")},
      // A Location that is not a web address is not taken: the link itself, as without a redirect.
      {fileRedirect, fileRedirect, origin + QStringLiteral("/")},
      {ftpRedirect, ftpRedirect, origin + QStringLiteral("/")},
      {aliFtpRedirect, aliFtpRedirect, origin + QStringLiteral("/")},
      {direct(QStringLiteral("status=302&location=") + encoded(QStringLiteral("HTTPS://cdn.example/g.7z"))),
       QStringLiteral("HTTPS://cdn.example/g.7z"), QStringLiteral("HTTPS://cdn.example/")},
      {error500, error500, origin + QStringLiteral("/")},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(resolveLineLink(QStringLiteral("固定直链"), c.link, QString()), QStringLiteral("OK"));
    EXPECT_EQ(gLineProvider, QStringLiteral("固定直链"));
    EXPECT_EQ(gDownloadUrl, c.address) << c.link.toStdString();
    EXPECT_EQ(gDownloadReferer, c.referer) << c.link.toStdString();
    EXPECT_EQ(gDownloadUserAgent, kBrowserUa);
    // For this key the header lines are User-Agent then Referer, the reverse of the service-branch
    // order.
    EXPECT_EQ(gDownloadHeaders, (QStringList{QStringLiteral("User-Agent:") + kBrowserUa,
                                             QStringLiteral("Referer:") + c.referer}));
  }
  // Every direct request carried the service header lines.
  for (const auto& entry : service.requestsTo(QStringLiteral("/direct/file.7z"))) {
    bool json = false;
    // Headers are recorded as name/value pairs, and one matching pair is enough.
    for (const auto& pair : entry["headers"])
      json = json || (pair[0] == "Content-Type" && pair[1] == "application/json");
    EXPECT_TRUE(json);
  }
}

TEST_F(LineResolution, FixedLinkWithoutAnswerWithinThreeSecondsKeepsTheLink) {
  RawListener silent;  // takes the connection and never answers
  ASSERT_GT(silent.port(), 0);
  const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(silent.port());
  const QString link = origin + QStringLiteral("/direct/file.7z?status=302");
  // With no status and no Location arriving, the call still returns OK, keeps the link itself and
  // derives the referer from it.
  ASSERT_EQ(resolveLineLink(QStringLiteral("固定直链"), link, QString()), QStringLiteral("OK"));
  EXPECT_EQ(gDownloadUrl, link);
  EXPECT_EQ(gDownloadReferer, origin + QStringLiteral("/"));
}

TEST_F(LineResolution, FixedLinkWithASlowBodyKeepsTheLink) {
  RawListener slow(RawListener::stallAfterFirstBodyByte());
  ASSERT_GT(slow.port(), 0);
  const QString link = QStringLiteral("http://127.0.0.1:%1/direct/file.7z?status=200").arg(slow.port());
  // The headers arrive but the body stalls; the call must still return and keep the link.
  ASSERT_EQ(resolveLineLink(QStringLiteral("固定直链"), link, QString()), QStringLiteral("OK"));
  EXPECT_EQ(gDownloadUrl, link);
}

TEST_F(LineResolution, BaiduThroughAlist) {
  // Preset values show that this key leaves the referer and cookie alone.
  gDownloadReferer = QStringLiteral("keep-r");
  gDownloadCookie = QStringLiteral("keep-c");
  const QString target = QStringLiteral("https://d.pcs.example/file?sig=1");
  ASSERT_EQ(resolveLineLink(QStringLiteral("百度网盘Alist"),
                            direct(QStringLiteral("status=302&location=") + encoded(target)), QString()),
            QStringLiteral("OK"));
  EXPECT_EQ(gLineProvider, QStringLiteral("百度网盘Alist"));
  EXPECT_EQ(gDownloadUrl, target);
  // The gBaiduNetdiskHost text serves as both the user agent and the only header line.
  EXPECT_EQ(gDownloadUserAgent, gBaiduNetdiskHost);
  EXPECT_EQ(gDownloadHeaders, QStringList{QStringLiteral("User-Agent:") + gBaiduNetdiskHost});
  EXPECT_EQ(gDownloadReferer, QStringLiteral("keep-r"));
  EXPECT_EQ(gDownloadCookie, QStringLiteral("keep-c"));

  const QString plain = direct(QStringLiteral("status=200"));
  ASSERT_EQ(resolveLineLink(QStringLiteral("百度网盘Alist"), plain, QString()), QStringLiteral("OK"));
  EXPECT_EQ(gDownloadUrl, plain);
  // Templates that no resolution fills never change.
  EXPECT_EQ(gHeaderTemplateBaiduAlist, QStringLiteral("User-Agent:") + gBaiduNetdiskHost);
}

TEST_F(LineResolution, ServiceResolvesFromItsDataWithTheCheckedToken) {
  nlohmann::json resolved = {{"Download", "https://dl.example/ok.7z"}, {"Referer", "https://pan.example/"}};
  nlohmann::json links = nlohmann::json::object();
  links["https://pan.example/s/ok"] = resolved;
  nlohmann::json data = nlohmann::json::object();
  data["links"] = links;
  // In this mode the fixture answers from a map keyed by share link instead of a script, and an
  // unknown link yields the service's own message.
  service.setData(data);
  EXPECT_EQ(resolveLineLink(QStringLiteral("123pan"), QStringLiteral("https://pan.example/s/ok"), QString()),
            QStringLiteral("OK"));
  EXPECT_EQ(gDownloadUrl, QStringLiteral("https://dl.example/ok.7z"));
  EXPECT_EQ(resolveLineLink(QStringLiteral("123pan"), QStringLiteral("https://pan.example/s/gone"), QString()),
            QStringLiteral("分享链接已失效"));

  LinkService::Options options;
  // A fixture with a different key cannot check the token, so its signature error comes back as
  // the result.
  options.keyOverride = QByteArray("AAECAwQFBgcICQoLDA0ODw==");
  LinkService otherKey(options);
  ASSERT_TRUE(otherKey.running());
  // Resolution now targets the second fixture; the next test's SetUp points the base URL back at
  // its own service.
  gServiceBaseUrl = otherKey.origin();
  EXPECT_EQ(resolveLineLink(QStringLiteral("123pan"), QStringLiteral("https://pan.example/s/ok"), QString()),
            QStringLiteral("签名校验失败"));
}

TEST(LineResolutionRules, OnlyWebOrRelativeLocationsAreTaken) {
  const struct {
    const char* location;
    bool taken;
  } cases[] = {
      {"http://h/a", true},          {"HTTPS://h/a", true},        {"/rel/a.7z", true},
      {"a.7z", true},                {"", true},                   {"file:///etc/passwd", false},
      {"FILE:/etc/passwd", false},   {"ftp://h/a", false},         {"sftp://h/a", false},
      {"javascript:alert(1)", false}, {"c:\\games\\a.7z", false}, {"x/y?u=ftp://h", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(linkres::isTakenLocation(QString::fromUtf8(c.location)), c.taken) << c.location;
}
