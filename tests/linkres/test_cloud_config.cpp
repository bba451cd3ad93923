/*
 * Tests fetchCloudConfig against the link service. The function fills 18 global config strings
 * from the /Read_ini answer and returns "OK" or an error text, leaving every field empty on
 * failure. Each fixture test clears the globals and points gServiceBaseUrl at a running service
 * first. Answers come either from setData, which holds the service's normal configuration, or from
 * script, whose queued answers are used for the next requests. The service's request log then
 * shows the method, headers, signature check, and whether a second transport was tried after the
 * first got no answer.
 */
#include <gtest/gtest.h>

#include <array>

#include "cloud_config.h"
#include "link_service_fixture.h"

namespace {

// These are pointers, so the tests can clear and inspect all 18 globals in one loop. The array
// size has to match the number of entries.
std::array<QString*, 18> allFields() {
  return {&gCfgNetdisk1, &gCfgShareLink1, &gCfgExtract1, &gCfgNetdisk1Name, &gCfgNetdisk2,
          &gCfgShareLink2, &gCfgExtract2, &gCfgNetdisk2Name, &gCfgFileName, &gCfgLineOptions,
          &gCfgServerName, &gCfgLoginerName, &gCfgInkName, &gCfgCreateFolders, &gCfgInstall,
          &gCfgPickInstall, &gCfgInstallPassword, &gCfgInstallDeleteZip};
}

bool allFieldsEmpty() {
  for (QString* f : allFields())
    if (!f->isEmpty()) return false;
  return true;
}

// Gives the value of the first logged header with exactly this name. "<absent>" keeps a missing
// header visible in failure messages.
std::string headerOf(const nlohmann::json& entry, const std::string& name) {
  for (const auto& pair : entry["headers"])
    if (pair[0].get<std::string>() == name) return pair[1].get<std::string>();
  return "<absent>";
}

// Netdisk_1 and Netdisk_2 hold number codes that fetchCloudConfig reads back as names. Extract_2
// is an empty string, so an empty field also counts as read.
const nlohmann::json kFullConfig = {
    {"Netdisk_1", "6"},          {"ShareLink_1", "https://pan.example/s/1"},
    {"Extract_1", "ab12"},       {"Netdisk_1_name", "线路一"},
    {"Netdisk_2", "14"},         {"ShareLink_2", "https://cdn.example/game.7z"},
    {"Extract_2", ""},           {"Netdisk_2_name", "线路二"},
    {"file_name", "game.7z"},    {"line_options", "1"},
    {"server_name", "公告"},     {"Loginer_name", "bin\\game.exe"},
    {"ink_name", "Quorval"},     {"Create_folders", "Quorval"},
    {"install", "2"},            {"Pick_install", "1"},
    {"install_password", "pw"},  {"install_Delete_zip", "0"},
};

class CloudConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    // The globals persist between tests, so each test starts from empty fields, which
    // allFieldsEmpty relies on.
    for (QString* f : allFields()) f->clear();
    ASSERT_TRUE(service.running());
    gServiceBaseUrl = service.origin();
  }
  LinkService service;
};

}  // namespace

TEST(ServiceHeaders, TwoLinesFromTheHeaderText) {
  // The two lines must come out exactly, in this order, with no extra line.
  EXPECT_EQ(serviceHeaderLines(),
            (QStringList{QStringLiteral("Content-Type: application/json"),
                         QStringLiteral("User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 "
                                        "(KHTML, like Gecko) Chrome/50.0.2661.87 Safari/537.36")}));
}

TEST_F(CloudConfig, ReadsAllEighteenFieldsWithAnAcceptedToken) {
  // With setData the service gives its normal answer, which carries this config.
  service.setData({{"config", kFullConfig}});
  ASSERT_EQ(fetchCloudConfig(), QStringLiteral("OK"));
  // Netdisk codes come back as names: "6" and "14" here are translated, not copied.
  EXPECT_EQ(gCfgNetdisk1, QStringLiteral("Quark"));
  EXPECT_EQ(gCfgNetdisk2, QStringLiteral("固定直链"));
  EXPECT_EQ(gCfgShareLink1, QStringLiteral("https://pan.example/s/1"));
  EXPECT_EQ(gCfgExtract1, QStringLiteral("ab12"));
  EXPECT_EQ(gCfgNetdisk1Name, QStringLiteral("线路一"));
  EXPECT_EQ(gCfgShareLink2, QStringLiteral("https://cdn.example/game.7z"));
  EXPECT_EQ(gCfgExtract2, QString());
  EXPECT_EQ(gCfgNetdisk2Name, QStringLiteral("线路二"));
  EXPECT_EQ(gCfgFileName, QStringLiteral("game.7z"));
  EXPECT_EQ(gCfgLineOptions, QStringLiteral("1"));
  EXPECT_EQ(gCfgServerName, QStringLiteral("公告"));
  EXPECT_EQ(gCfgLoginerName, QStringLiteral("bin\\game.exe"));
  EXPECT_EQ(gCfgInkName, QStringLiteral("Quorval"));
  EXPECT_EQ(gCfgCreateFolders, QStringLiteral("Quorval"));
  EXPECT_EQ(gCfgInstall, QStringLiteral("2"));
  EXPECT_EQ(gCfgPickInstall, QStringLiteral("1"));
  EXPECT_EQ(gCfgInstallPassword, QStringLiteral("pw"));
  EXPECT_EQ(gCfgInstallDeleteZip, QStringLiteral("0"));

  const auto requests = service.requestsTo(QStringLiteral("/Read_ini"));
  // A single logged request shows that an answered first transport ends the call.
  ASSERT_EQ(requests.size(), 1u);  // no fallback
  // sign_ok is the service's verdict on the token the client sent, checked with the same key and
  // prefix.
  EXPECT_EQ(requests[0]["sign_ok"], true);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(headerOf(requests[0], "Content-Type"), "application/json");
  EXPECT_NE(headerOf(requests[0], "User-Agent").find("Chrome/50.0.2661.87"), std::string::npos);
}

TEST_F(CloudConfig, ValuesThatAreNotStringsReadAsEmpty) {
  // Only string values are read. A number, null, bool or object gives an empty field, the string
  // "19" is still translated, and unknown keys are ignored.
  service.script(QStringLiteral("/Read_ini"),
                 {{{"json",
                    {{"msg", "OK"},
                     {"data",
                      {{"Netdisk_1", 6}, {"ShareLink_1", nullptr}, {"Extract_1", true},
                       {"file_name", nlohmann::json::object()}, {"Netdisk_2", "19"},
                       {"install", "3"}, {"unrelated", "x"}}}}}}});
  ASSERT_EQ(fetchCloudConfig(), QStringLiteral("OK"));
  EXPECT_EQ(gCfgNetdisk1, QString());
  EXPECT_EQ(gCfgShareLink1, QString());
  EXPECT_EQ(gCfgExtract1, QString());
  EXPECT_EQ(gCfgFileName, QString());
  EXPECT_EQ(gCfgNetdisk2, QStringLiteral("aliyundrive"));
  EXPECT_EQ(gCfgInstall, QStringLiteral("3"));
}

TEST_F(CloudConfig, AnswerWithoutDataSucceedsEmpty) {
  // An answer of "OK" with no data still succeeds, with every field left empty.
  service.script(QStringLiteral("/Read_ini"), {{{"json", {{"msg", "OK"}}}}});
  EXPECT_EQ(fetchCloudConfig(), QStringLiteral("OK"));
  EXPECT_TRUE(allFieldsEmpty());
}

TEST_F(CloudConfig, BomAndCommentsAreReadLikeAPlainBody) {
  service.script(QStringLiteral("/Read_ini"),
                 {{{"bom", true},
                   {"raw", "// answer\n{\"msg\":\"OK\",/* lines */\"data\":{\"Netdisk_1\":\"2\"}}"}}});
  EXPECT_EQ(fetchCloudConfig(), QStringLiteral("OK"));
  EXPECT_EQ(gCfgNetdisk1, QStringLiteral("123pan"));
}

TEST_F(CloudConfig, FailedAnswersLeaveTheFieldsEmpty) {
  struct Case {
    nlohmann::json answer;
    QString expected;
    size_t requests;  // 2 when the second transport was tried
  };
  // "ok" differs only in case from "OK" and still fails even with full data. A missing or
  // non-string msg, a non-JSON body, or an empty body gives the error prefix with nothing after
  // it. A non-200 status gives the request error with that status.
  const Case cases[] = {
      {{{"json", {{"msg", "ok"}, {"data", kFullConfig}}}}, QStringLiteral("获取云配置出错：ok"), 1},
      {{{"json", {{"msg", "配置已停用"}}}}, QStringLiteral("获取云配置出错：配置已停用"), 1},
      {{{"json", {{"data", kFullConfig}}}}, QStringLiteral("获取云配置出错："), 1},
      {{{"json", {{"msg", 200}}}}, QStringLiteral("获取云配置出错："), 1},
      {{{"raw", "<html>busy</html>"}}, QStringLiteral("获取云配置出错："), 1},
      {{{"raw", ""}}, QStringLiteral("获取云配置出错："), 1},
      {{{"status", 404}, {"json", {{"msg", "OK"}}}}, QStringLiteral("请求云配置出错，响应码：404"), 1},
      {{{"status", 500}, {"raw", ""}}, QStringLiteral("请求云配置出错，响应码：500"), 1},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh service, so its log counts only this case's requests and no queued
    // answer carries over.
    LinkService fresh;
    ASSERT_TRUE(fresh.running());
    gServiceBaseUrl = fresh.origin();
    fresh.script(QStringLiteral("/Read_ini"), nlohmann::json::array({c.answer}));
    EXPECT_EQ(fetchCloudConfig(), c.expected) << c.answer.dump();
    EXPECT_TRUE(allFieldsEmpty()) << c.answer.dump();
    // In every case one request is expected, because any answer, even a 404 or 500, keeps the
    // second transport from being tried.
    EXPECT_EQ(fresh.requestsTo(QStringLiteral("/Read_ini")).size(), c.requests) << c.answer.dump();
  }
}

TEST_F(CloudConfig, SecondTransportOnlyWithoutAnswerAndOnlyItsStatus200Counts) {
  service.setData({{"config", kFullConfig}});
  // The first request is cut off; the second transport gets the normal answer.
  service.script(QStringLiteral("/Read_ini"), {{{"close", true}}});
  // The first request is closed without an answer, so a second request follows. Its answer is the
  // normal one from setData.
  ASSERT_EQ(fetchCloudConfig(), QStringLiteral("OK"));
  EXPECT_EQ(gCfgNetdisk1, QStringLiteral("Quark"));
  const auto requests = service.requestsTo(QStringLiteral("/Read_ini"));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1]["sign_ok"], true);
  // Accept-Language appears only on the second request, which separates the two transports in the
  // log.
  EXPECT_EQ(headerOf(requests[1], "Accept-Language"), "zh-cn");  // the second transport's own
  // The signature is created once per fetch, and both transports send the same one.
  EXPECT_EQ(requests[0]["query"]["sign"], requests[1]["query"]["sign"]);  // one token per call

  // Fields are cleared here, so the final check sees only what the two failing calls below left.
  for (QString* f : allFields()) f->clear();
  service.script(QStringLiteral("/Read_ini"), {{{"close", true}}, {{"status", 500}, {"json", {{"msg", "OK"}}}}});
  // After a cut-off, the second transport's 500 is reported as status 0, not 500, because only its
  // 200 is taken as an answer.
  EXPECT_EQ(fetchCloudConfig(), QStringLiteral("请求云配置出错，响应码：0"));
  service.script(QStringLiteral("/Read_ini"), {{{"close", true}}, {{"close", true}}});
  EXPECT_EQ(fetchCloudConfig(), QStringLiteral("请求云配置出错，响应码：0"));
  EXPECT_TRUE(allFieldsEmpty());
}

TEST_F(CloudConfig, WrongKeyIsRefusedByTheService) {
  LinkService::Options options;
  options.keyOverride = QByteArray("AAECAwQFBgcICQoLDA0ODw==");
  LinkService otherKey(options);
  ASSERT_TRUE(otherKey.running());
  otherKey.setData({{"config", kFullConfig}});
  gServiceBaseUrl = otherKey.origin();
  // The service's refusal arrives as a normal answer, and its msg text is appended to the error
  // prefix.
  EXPECT_EQ(fetchCloudConfig(), QStringLiteral("获取云配置出错：签名校验失败"));
  EXPECT_TRUE(allFieldsEmpty());
}

TEST_F(CloudConfig, UntrustedCertificateFailsOnBothTransports) {
  LinkService::Options options;
  options.tls = true;
  LinkService tls(options);
  ASSERT_TRUE(tls.running());
  gServiceBaseUrl = tls.origin();
  // Neither transport gets an answer from the TLS service, so the result is the request error with
  // status 0.
  EXPECT_EQ(fetchCloudConfig(), QStringLiteral("请求云配置出错，响应码：0"));
  EXPECT_TRUE(allFieldsEmpty());
}
