// The web client against the local file server: redirect loops end after the bound.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "file_server_fixture.h"
#include "web_client.h"

TEST(WebClientRedirects, ALoopEndsAfterThirtyHopsWithAFailure) {
  FileServer server;
  ASSERT_TRUE(server.ok());
  server.setRules({{"/loop", {{"redirect", "/loop"}}}});
  struct Case {
    int limit;
    size_t requests;   // the first request and the hops followed
    bool failed;
  } cases[] = {
      {-1, 31, true},   // "without limit" still ends
      {100, 31, true},  // so does a limit above the bound
      {5, 6, true},
      {0, 1, false},    // not followed: the redirect itself is the answer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    const size_t before = server.requestsFor(QStringLiteral("/loop")).size();
    const auto r = rg_WangLaoFangWenLei().request(server.url(QStringLiteral("/loop")), 0, QString(), {}, QString(),
                                                  QString(), QString(), QString(), QString(), -1, c.limit);
    EXPECT_EQ(server.requestsFor(QStringLiteral("/loop")).size() - before, c.requests);
    EXPECT_EQ(!r.errorText.isEmpty(), c.failed) << r.errorText.toStdString();
    EXPECT_EQ(r.statusCode, 302);
    EXPECT_EQ(r.redirectCount, static_cast<int32_t>(c.requests - 1));
  }
}
