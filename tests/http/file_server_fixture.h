#pragma once
// Starts tools/file_server/file_server.py on 127.0.0.1 (free port) for one test and
// stops it again, also when the test fails; the server ends by itself when the test's
// process ends without stopping it (killed, or aborted by a sanitizer).
#include <sys/types.h>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <nlohmann/json.hpp>
#include <vector>

// A child process started with fork and exec. (Qt's process class starts children with a
// shared address space, which ThreadSanitizer does not follow.)
class ChildProcess {
 public:
  ChildProcess() = default;
  ~ChildProcess() { stop(); }
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool start(const QString& program, const QStringList& args);
  void kill(int signal);
  // Waits at most timeoutMs for the child to end; true when it ended.
  bool wait(int timeoutMs);
  // SIGTERM, then SIGKILL when it does not end within 3 s.
  void stop();
  // waitpid's status of the ended child; -1 while none was collected.
  int status() const { return status_; }

 private:
  pid_t pid_ = -1;
  int status_ = -1;
};

class FileServer {
 public:
  // root: folder whose files are served (may be empty: generated content only).
  explicit FileServer(const QString& root = QString());
  ~FileServer();
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  QString url(const QString& pathAndQuery) const;
  // Replaces the rule file ({"/path": {option: value}}); read by the server per request.
  void setRules(const nlohmann::json& rules);
  // Every request seen so far, oldest first.
  std::vector<nlohmann::json> requests() const;
  // Requests whose path starts with `prefix`.
  std::vector<nlohmann::json> requestsFor(const QString& prefix) const;
  // Responses waiting at their "hold" mark now (-1: no answer); release() lets them go on.
  int held() const;
  bool waitHeld(int count) const;
  bool release() const;

 private:
  QTemporaryDir work_;
  ChildProcess process_;
  int port_ = 0;
};

// Byte i of the server's generated content ("gen=N").
QByteArray patternBytes(qsizetype start, qsizetype end);
// Value of a request header in a logged request (case-insensitive name); empty if absent.
QString headerOf(const nlohmann::json& request, const char* name);
