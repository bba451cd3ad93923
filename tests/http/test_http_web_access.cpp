// Request set-up as the server sees it: web-access tasks (queued by an owner under the
// engine's lock) and the request body rules of downloads.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "engine_harness.h"
#include "file_server_fixture.h"
#include "raw_listener.h"

using nlohmann::json;

namespace {

struct WebCall {
  QString url;
  rg_WangYeFangWenXiangYingLei response;
};

class WebAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.ok());
    // calls is also read by access() on the test side, so each event is appended under mutex.
    // Returning 0 from the handler is the same for every event.
    engine().onWebAccessFinished.bind(owner, [this](const qv::EventContext&, rg_CurlChuanShuLei*, const QString& url,
                                                    const rg_WangYeFangWenXiangYingLei& response) {
      std::lock_guard guard(mutex);
      calls.push_back({url, response});
      return 0;
    });
  }
  void TearDown() override {
    // The engine is stopped before the owner is detached. This undoes, in reverse order, the
    // tests' start calls and the bind made in SetUp.
    engine().stop();
    owner->detach();
  }
  rg_GaoBingFaWangLaoFangWenLei& engine() { return harness.engine; }

  // Queues a web access and waits for its event.
  WebCall access(const std::shared_ptr<rg_WangLaoFangWenCanShuLei>& task) {
    task->accessType = 0;
    size_t before;
    {
      std::lock_guard guard(mutex);
      // The count is taken before the task is queued, so the wait below ends only on an event that
      // arrives after this call. Earlier calls in the same test are not counted, and
      // SetupRulesAsTheServerSeesThem calls access six times.
      before = calls.size();
    }
    {
      // The engine's task list is shared with the engine itself, so the push happens under the
      // engine's own lock, not the fixture's mutex.
      std::lock_guard guard(engine().lock);
      engine().tasks.push_front(task);
    }
    engine().start(10);
    const bool done = waitUntil([&] {
      std::lock_guard guard(mutex);
      return calls.size() > before;
    });
    EXPECT_TRUE(done);
    std::lock_guard guard(mutex);
    // On a timeout an empty WebCall is returned instead of calls.back(), because the vector may
    // still be empty. The EXPECT_TRUE above has already recorded the failure.
    return done ? calls.back() : WebCall{};
  }
  // Only the URL is filled in. Method, body, limits and timeout keep the task's defaults unless a
  // test sets them.
  std::shared_ptr<rg_WangLaoFangWenCanShuLei> task(const char* path) {
    auto t = std::make_shared<rg_WangLaoFangWenCanShuLei>();
    t->url = server.url(QString::fromLatin1(path));
    return t;
  }

  FileServer server;
  EngineHarness harness;
  std::shared_ptr<qv::EventObject> owner = qv::EventObject::create(this);
  std::mutex mutex;
  std::vector<WebCall> calls;
};

// Gives the position of the first header whose name matches exactly, case included, in the request
// recorded by the file server, or -1. For a header_list of
// [["X-Own","1"],["Accept-Language","…"]], "Accept-Language" gives 1. Only the order of the
// results matters to the checks.
qsizetype headerIndex(const json& request, const std::string& name) {
  const auto& list = request["header_list"];
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i][0].get<std::string>() == name) return static_cast<qsizetype>(i);
  return -1;
}

}  // namespace

TEST_F(WebAccessTest, ResponseHoldsBodyCookiesAndLastLocation) {
  // /w1 answers with a 302 and a lower-case set-cookie line. /w2 generates 3000 bytes and sets a
  // second cookie, so both hops contribute to one response.
  server.setRules({{"/w1", {{"redirect", "/w2"}, {"hdr", json::array({"set-cookie: a=1; Path=/"})}}},
                   {"/w2", {{"gen", 3000}, {"hdr", json::array({"Set-Cookie: b=2"})}}}});
  const WebCall call = access(task("/w1"));
  const auto& r = call.response;
  EXPECT_EQ(r.statusCode, 200);
  EXPECT_EQ(r.body, patternBytes(0, 3000));
  // Cookies from both hops are collected in order, whatever the case of the header name, with only
  // the header value kept.
  EXPECT_EQ(r.cookies, (QStringList{QStringLiteral("a=1; Path=/"), QStringLiteral("b=2")}));
  EXPECT_EQ(r.redirectUrl, QStringLiteral("/w2\r\n"));  // the line's CR LF stays
  EXPECT_EQ(r.redirectCount, 1);
  EXPECT_GT(r.totalTime, 0);
  // headerLines holds the lines of every hop, so the first line is /w1's 302 status and the final
  // 200 line appears later.
  EXPECT_TRUE(r.headerLines.first().startsWith(QStringLiteral("HTTP/1.1 302")));
  EXPECT_TRUE(r.headerLines.contains(QStringLiteral("HTTP/1.1 200 OK\r\n")));
  // The URL reported with the event is the last one requested, not the task's own /w1.
  EXPECT_TRUE(call.url.endsWith(QStringLiteral("/w2")));
}

TEST_F(WebAccessTest, SetupRulesAsTheServerSeesThem) {
  // "*" answers every path with 10 bytes. Only /redir gets a redirect, and its target is never
  // requested because its case sets a limit of 0.
  server.setRules({{"*", {{"gen", 10}}}, {"/redir", {{"redirect", "/elsewhere"}}}});
  struct Case {
    const char* path;
    int method;
    QByteArray body;
    int redirectLimit;
    const char* expectedMethod;
    const char* expectedContentType;  // nullptr: none sent
    int expectedStatus;
  };
  // Method 0 and the unknown 9 are both sent as GET, 1 as POST and 2 as HEAD. Only a POST with a
  // body gets a Content-Type, which is JSON or form depending on the body.
  const Case cases[] = {
      {"/json", 1, "{\"k\":1}", -1, "POST", "application/json; charset=utf-8", 200},
      {"/form", 1, "a=1&b=2", -1, "POST", "application/x-www-form-urlencoded; charset=utf-8", 200},
      {"/none", 0, QByteArray(), -1, "GET", nullptr, 200},
      {"/head", 2, QByteArray(), -1, "HEAD", nullptr, 200},
      {"/other", 9, QByteArray(), -1, "GET", nullptr, 200},
      {"/redir", 0, QByteArray(), 0, "GET", nullptr, 302},
  };
  for (const auto& c : cases) {
    auto t = task(c.path);
    t->method = c.method;
    t->body = c.body;
    t->redirectLimit = c.redirectLimit;
    t->headerLines = {QStringLiteral("X-Own: 1")};
    const WebCall call = access(t);
    EXPECT_EQ(call.response.statusCode, c.expectedStatus) << c.path;
    // Each case uses its own path, so filtering the server's log by path isolates that case's
    // request.
    const auto seen = server.requestsFor(QString::fromLatin1(c.path));
    ASSERT_EQ(seen.size(), 1u) << c.path;  // redirect limit 0: not followed
    const json& req = seen[0];
    EXPECT_EQ(req["method"], c.expectedMethod) << c.path;
    EXPECT_EQ(headerOf(req, "Content-Type"), c.expectedContentType ? QString::fromLatin1(c.expectedContentType)
                                                                   : QString())
        << c.path;
    // The task's own lines first, then content type, Accept-Language, User-Agent.
    const auto own = headerIndex(req, "X-Own");
    const auto type = headerIndex(req, "Content-Type");
    const auto language = headerIndex(req, "Accept-Language");
    const auto agent = headerIndex(req, "User-Agent");
    EXPECT_GE(own, 0) << c.path;
    // Content-Type is only compared when it was sent. It must then sit between the task's own
    // lines and Accept-Language.
    if (type >= 0) {
      EXPECT_LT(own, type) << c.path;
      EXPECT_LT(type, language) << c.path;
    }
    EXPECT_LT(own, language) << c.path;
    EXPECT_LT(language, agent) << c.path;
    // A HEAD request delivers no body in the response.
    if (c.method == 2) {
      EXPECT_TRUE(call.response.body.isEmpty());
    }
  }
}

TEST_F(WebAccessTest, TimeoutEndsTheRequest) {
  // The listener accepts the connection, so only the task's timeout can end the access.
  RawListener silent;  // takes the connection and never answers
  ASSERT_GT(silent.port(), 0);
  auto t = std::make_shared<rg_WangLaoFangWenCanShuLei>();
  t->url = QStringLiteral("http://127.0.0.1:%1/late").arg(silent.port());
  // With a timeout of 300 the access still finishes. Its event reports status 0 and no body, well
  // inside access()'s wait.
  t->timeout = 300;
  const WebCall call = access(t);
  EXPECT_EQ(call.response.statusCode, 0);
  EXPECT_TRUE(call.response.body.isEmpty());
}

TEST_F(WebAccessTest, DownloadProbeBodyRules) {
  // A download's probe sends a JSON body with its content type, any other body without one.
  server.setRules({{"*", {{"gen", 10}}}});
  QTemporaryDir dir;
  struct Case { const char* path; QString body; const char* contentType; };
  const Case cases[] = {{"/pj", QStringLiteral("{\"a\":1}"), "application/json; charset=utf-8"},
                        {"/pf", QStringLiteral("a=1"), nullptr}};
  for (const auto& c : cases) {
    // The download address and headers are globals, so they are set again for each case before its
    // addDownloadTask call, which returns 1 here.
    gDownloadUrl = server.url(QString::fromLatin1(c.path));
    gDownloadHeaders = {};
    ASSERT_EQ(engine().addDownloadTask(dir.path(), c.body, QString(), QString(), QString(), QString()), 1);
  }
  engine().start(10);
  // Both downloads are queued before the engine starts, so the wait is for two finished tasks.
  ASSERT_TRUE(harness.waitFinished(2));
  for (const auto& c : cases) {
    const auto seen = server.requestsFor(QString::fromLatin1(c.path));
    // Each path sees two requests. Only the first, the probe, is checked, and it is a GET even
    // though it carries a body.
    ASSERT_EQ(seen.size(), 2u) << c.path;
    EXPECT_EQ(seen[0]["method"], "GET");
    EXPECT_EQ(headerOf(seen[0], "Content-Type"),
              c.contentType ? QString::fromLatin1(c.contentType) : QString())
        << c.path;
  }
}
