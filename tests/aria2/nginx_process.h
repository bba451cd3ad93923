#pragma once
// Debian's nginx serving one folder on 127.0.0.1 for a test: fast ranged answers for the large download (the
// Python file server cannot keep up with a hundred connections). Configuration, logs and temporary folders
// live in the test's own folder; the server stops when this object goes, also when the test fails, and when
// the test's process ends without stopping it (killed, or aborted by a sanitizer): the kernel sends nginx
// SIGTERM then. That signal follows the thread that started nginx, so make this object on the thread that
// runs the test (gtest's main thread), not on one that ends before it.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

class NginxProcess {
 public:
  NginxProcess(const QString& root, const QString& work) : work_(work) {
    QDir().mkpath(work_);
    for (int attempt = 0; attempt < 3 && port_ == 0; ++attempt) tryStart(root);
  }
  ~NginxProcess() { stop(); }
  NginxProcess(const NginxProcess&) = delete;
  NginxProcess& operator=(const NginxProcess&) = delete;

  bool ok() const { return port_ > 0; }
  QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }
  // Lines of the access log whose request line names `path` with GET.
  int getCount(const QString& path) const {
    QFile log(work_ + QStringLiteral("/access.log"));
    if (!log.open(QIODevice::ReadOnly)) return 0;
    QByteArray needle = "\"GET " + path.toUtf8() + " ";
    int count = 0;
    for (const QByteArray& line : log.readAll().split('\n')) {
      if (line.contains(needle)) ++count;
    }
    return count;
  }

 private:
  static sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  static int freePort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return 0;
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port = ntohs(address.sin_port);
    }
    close(fd);
    return port;
  }
  static bool accepts(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in address = loopback(port);
    bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
  }

  void tryStart(const QString& root) {
    int port = freePort();
    if (port == 0) return;
    QString conf = work_ + QStringLiteral("/nginx.conf");
    QFile file(conf);
    if (!file.open(QIODevice::WriteOnly)) return;
    QString w = work_;
    QString text;
    // Run as root, the workers would otherwise switch to an account that cannot read the test's folder.
    if (geteuid() == 0) text += QStringLiteral("user root;\n");
    text += QStringLiteral(
                "worker_processes 1;\npid %1/nginx.pid;\nerror_log %1/error.log;\ndaemon off;\n"
                "events { worker_connections 1024; }\n"
                "http {\n  access_log %1/access.log;\n  sendfile on;\n  keepalive_requests 100000;\n"
                "  client_body_temp_path %1/body;\n  proxy_temp_path %1/proxy;\n  fastcgi_temp_path %1/fastcgi;\n"
                "  uwsgi_temp_path %1/uwsgi;\n  scgi_temp_path %1/scgi;\n"
                "  server {\n    listen 127.0.0.1:%2;\n    root %3;\n  }\n}\n")
                .arg(w)
                .arg(port)
                .arg(root);
    file.write(text.toUtf8());
    file.close();

    process_.setProgram(QStringLiteral("/usr/sbin/nginx"));
    const pid_t test = getpid();
    process_.setChildProcessModifier([test] {
      // SIGTERM, not SIGKILL: nginx's master then stops its worker too.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != test) _exit(1);  // the test ended before the signal was armed
    });
    process_.setArguments({QStringLiteral("-p"), w, QStringLiteral("-e"), w + QStringLiteral("/error.log"),
                           QStringLiteral("-c"), conf});
    process_.start();
    if (!process_.waitForStarted(10000)) return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      if (process_.state() == QProcess::NotRunning) return;  // e.g. the port was taken meanwhile
      if (accepts(port)) {
        port_ = port;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    stop();
  }

  void stop() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
      process_.kill();
      process_.waitForFinished(5000);
    }
  }

  QString work_;
  QProcess process_;
  int port_ = 0;
};
