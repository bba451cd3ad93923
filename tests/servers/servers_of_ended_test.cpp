// Helper of test_servers_end_with_test: starts the local servers the C++ tests use (the file server
// by both of its fixtures, the link service, nginx), prints "PORTS <n> ..." and then ends the way a
// test ends when a sanitizer finds something (abort) or waits to be killed. It stops none of them.
//   servers_of_ended_test abort|wait
#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "file_server_fixture.h"
#include "file_server_process.h"
#include "link_service_fixture.h"
#include "nginx_process.h"

int main(int argc, char** argv) {
  if (argc != 2 || (std::strcmp(argv[1], "abort") != 0 && std::strcmp(argv[1], "wait") != 0)) {
    std::fprintf(stderr, "usage: %s abort|wait\n", argv[0]);
    return 2;
  }
  // Kept: a test that aborts removes nothing either (the caller removes the folder).
  QTemporaryDir work;
  work.setAutoRemove(false);
  const QString root = work.filePath(QStringLiteral("www"));
  QDir().mkpath(root);

  // Each is left running on purpose: this process never reaches their destructors.
  auto* httpFixture = new FileServer(root);
  auto* aria2Fixture = new FileServerProcess(root, work.filePath(QStringLiteral("rules.json")),
                                             work.filePath(QStringLiteral("log.jsonl")));
  auto* linkService = new LinkService();
  auto* nginx = new NginxProcess(root, work.filePath(QStringLiteral("nginx")));
  if (!httpFixture->ok() || !aria2Fixture->ok() || !linkService->running() || !nginx->ok()) {
    std::fprintf(stderr, "a server did not start: file server %d %d, link service %d, nginx %d\n", httpFixture->ok(),
                 aria2Fixture->ok(), linkService->running(), nginx->ok());
    std::_Exit(3);
  }
  std::printf("WORK %s\nPORTS %d %d %d %d\n", qPrintable(work.path()), httpFixture->port(),
              QUrl(aria2Fixture->url(QStringLiteral("/"))).port(), linkService->port(),
              QUrl(nginx->url(QStringLiteral("/"))).port());
  std::fflush(stdout);
  if (std::strcmp(argv[1], "abort") == 0) std::abort();
  for (;;) pause();
}
