#pragma once
// The hold of tools/file_server/file_server.py, as the test fixtures that start it reach it: /__held
// tells how many responses wait at their hold mark, /__release lets them go on. A test holds a
// transfer at a mark instead of sending it slowly enough to last "long enough".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qvtest {

// The body of GET http://127.0.0.1:<port><path>; empty when the server did not answer within 30 s.
inline QByteArray localGet(int port, const char* path) {
  struct Socket {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ~Socket() {
      if (fd >= 0) ::close(fd);
    }
  } s;
  if (s.fd < 0 || port <= 0) return {};
  const timeval limit{30, 0};
  ::setsockopt(s.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s.fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return {};
  const QByteArray request = QByteArray("GET ") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  if (::send(s.fd, request.constData(), static_cast<size_t>(request.size()), MSG_NOSIGNAL) != request.size()) return {};
  QByteArray answer;
  char buffer[4096];
  for (ssize_t n; (n = ::recv(s.fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, n);
  const qsizetype bodyAt = answer.indexOf("\r\n\r\n");
  return answer.startsWith("HTTP/1.") && bodyAt >= 0 ? answer.mid(bodyAt + 4) : QByteArray();
}

// Responses the file server on `port` holds at their mark now; -1 when it does not answer.
inline int heldResponses(int port) {
  const QJsonObject held = QJsonDocument::fromJson(localGet(port, "/__held")).object();
  return held.contains(QStringLiteral("held")) ? held.value(QStringLiteral("held")).toInt() : -1;
}

// Lets every response held now go on; later ones hold again as their rules say.
inline bool releaseHeld(int port) { return !localGet(port, "/__release").isEmpty(); }

// Waits until the server holds at least `count` responses; the bound only matters when it never does.
inline bool waitHeld(int port, int count, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (heldResponses(port) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace qvtest
