#pragma once
// A bare TCP listener on 127.0.0.1 for requests that must get no answer, or one that trickles:
// it accepts every connection, counts it, optionally sends the given pieces with a pause before
// each, and then holds the connection open until the listener is destroyed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QList>

class RawListener {
 public:
  struct Piece {
    int pauseMs;
    QByteArray bytes;
  };

  // A 200 answer that announces 10 body bytes, sends the first ("d") and then stalls for good.
  static QList<Piece> stallAfterFirstBodyByte() { return {{0, "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nd"}}; }

  explicit RawListener(QList<Piece> pieces = {}) : pieces_(std::move(pieces)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { run(); });
  }
  ~RawListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int c : clients_) ::close(c);
    if (fd_ >= 0) ::close(fd_);
  }
  RawListener(const RawListener&) = delete;
  RawListener& operator=(const RawListener&) = delete;

  int port() const { return port_; }
  int connections() const { return connections_; }

 private:
  void run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      clients_.push_back(c);
      ++connections_;
      for (const Piece& piece : pieces_) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(piece.pauseMs);
        while (!stop_ && std::chrono::steady_clock::now() < until)
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (stop_) return;
        if (::send(c, piece.bytes.constData(), static_cast<size_t>(piece.bytes.size()), MSG_NOSIGNAL) < 0) break;
      }
    }
  }

  QList<Piece> pieces_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::vector<int> clients_;
  std::thread thread_;
};
