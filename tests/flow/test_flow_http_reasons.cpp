// The HTTP engine and the flow give the same words for the same failure: the engine against the
// local file server (and a closed port), its result then judged by the flow's own rule.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <nlohmann/json.hpp>

#include "engine_harness.h"
#include "file_server_fixture.h"
#include "flow_rules.h"

using nlohmann::json;

namespace {

// A loopback port that nothing listens on (bound, then closed).
int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

}  // namespace

TEST(FlowHttpReasons, TheEngineAndTheFlowSayTheSame) {
  FileServer server;
  ASSERT_TRUE(server.ok());
  server.setRules({{"/missing.7z", {{"gen", 100}, {"status", 404}}},
                   {"/nothing.7z", {{"gen", 100}, {"status", 199}}},
                   {"/loop", {{"redirect", "/loop"}}},
                   {"/to-ftp", {{"redirect", "ftp://127.0.0.1:1/a.7z"}}},
                   {"/noname", {{"gen", 100}, {"cd", "attachment; filename=\"\""}}},
                   {"/cut.7z", {{"gen", 5000}, {"cut", 1000}}}});
  struct Case {
    QString url;
    const char* reason;
    bool flowJudgesAlone;  // the result alone (no engine words) gives the same reason
  } cases[] = {
      {server.url(QStringLiteral("/missing.7z")), "服务器回应错误状态 404", true},
      {server.url(QStringLiteral("/nothing.7z")), "服务器没有回应", true},
      {QStringLiteral("http://127.0.0.1:%1/a.7z").arg(closedPort()), "无法连接服务器", false},
      {server.url(QStringLiteral("/loop")), "重定向次数过多", false},
      {server.url(QStringLiteral("/to-ftp")), "下载地址或其重定向目标不是 http 或 https 地址", false},
      {server.url(QStringLiteral("/noname")), "服务器给出的文件名为空，无法保存文件", false},
      {server.url(QStringLiteral("/cut.7z")), "文件没有下载完整（收到 1000 字节，服务器告知 5000 字节）", false},
  };
  QTemporaryDir dir;
  const QString folder = dir.path() + QStringLiteral("/dl/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    EngineHarness h;
    ASSERT_EQ(h.add(c.url, folder), 1);
    h.engine.start(10);
    ASSERT_TRUE(h.waitFinished(1, 30000));
    const FinishedCall call = h.finished()[0];
    EXPECT_EQ(call.failureText, QString::fromUtf8(c.reason));
    EXPECT_EQ(qv::flow::httpFailureReason(call.failureText, call.result.filePath, call.result.statusCode),
              QString::fromUtf8(c.reason));
    if (c.flowJudgesAlone) {
      EXPECT_EQ(qv::flow::httpFailureReason(QString(), call.result.filePath, call.result.statusCode),
                QString::fromUtf8(c.reason));
    }
  }
  // A folder the engine cannot make: nothing is queued, and the flow names it.
  {
    EngineHarness h;
    QFile blocker(dir.path() + QStringLiteral("/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_EQ(h.add(server.url(QStringLiteral("/missing.7z")), dir.path() + QStringLiteral("/file/dl/")), 0);
    EXPECT_EQ(qv::flow::kReasonNoFolder, QStringLiteral("无法创建目录"));
  }
}
