/*
 * Launches the Python file server as a forked child and talks to it only through files in a
 * private temporary folder: it writes its port, reads the rules and appends each request as a JSON
 * line to a log. The constructor writes empty rules, starts the child and reads the port file.
 * After that, setRules and requests reach the server through those files, and held, waitHeld and
 * release pass the port to the qvtest helpers. ChildProcess forks and execs, polls waitpid, and
 * stops with SIGTERM and then SIGKILL.
 */
#include "file_server_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include <QDir>
#include <QFile>
#include <QThread>

#include "file_server_control.h"
#include "text_util.h"

FileServer::FileServer(const QString& root) {
  const QString rules = work_.filePath(QStringLiteral("rules.json"));
  // The rules file already exists, holding an empty object, before the server starts.
  setRules(nlohmann::json::object());
  QStringList args{QStringLiteral(QV_FILE_SERVER),
                   QStringLiteral("--root"), root.isEmpty() ? work_.path() : root,
                   QStringLiteral("--port-file"), work_.filePath(QStringLiteral("port")),
                   QStringLiteral("--rules"), rules,
                   QStringLiteral("--log"), work_.filePath(QStringLiteral("log.jsonl")),
                   // It shares this process's output: it must not outlive a test that ends without stopping it.
                   QStringLiteral("--parent-pid"), QString::number(::getpid())};
  if (!process_.start(QStringLiteral("python3"), args)) return;
  QFile portFile(work_.filePath(QStringLiteral("port")));
  // Waits up to 400 × 50 ms = 20 s; if the file never appears, port_ stays 0 and ok() is false.
  for (int i = 0; i < 400 && !portFile.exists(); ++i) QThread::msleep(50);  // a busy machine starts Python slowly
  if (portFile.open(QIODevice::ReadOnly)) port_ = portFile.readAll().trimmed().toInt();
}

FileServer::~FileServer() { process_.stop(); }

bool ChildProcess::start(const QString& program, const QStringList& args) {
  // The argv pointers point into storage's buffers, so storage must outlive execvp; the list ends
  // with nullptr, as execvp requires.
  std::vector<QByteArray> storage;
  storage.push_back(program.toLocal8Bit());
  for (const QString& a : args) storage.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& b : storage) argv.push_back(b.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  pid_ = pid;
  return true;
}

void ChildProcess::kill(int signal) {
  if (pid_ > 0) ::kill(pid_, signal);
}

bool ChildProcess::wait(int timeoutMs) {
  if (pid_ <= 0) return true;
  // Checks every 10 ms, so a timeout of 3000 makes about 301 checks before giving up.
  for (int waited = 0;; waited += 10) {
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // A waitpid error also counts as ended; status_ is set only when a status was actually
    // collected.
    if (r == pid_ || r < 0) {
      if (r == pid_) status_ = status;
      pid_ = -1;
      return true;
    }
    if (waited >= timeoutMs) return false;
    ::usleep(10000);
  }
}

void ChildProcess::stop() {
  if (pid_ <= 0) return;
  kill(SIGTERM);
  if (!wait(3000)) {
    kill(SIGKILL);
    wait(3000);
  }
}

QString FileServer::url(const QString& pathAndQuery) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery);
}

void FileServer::setRules(const nlohmann::json& rules) {
  const QString path = work_.filePath(QStringLiteral("rules.json"));
  // Writes a sibling file and renames it, so the server never reads a half-written rule file;
  // QFile::rename fails onto an existing name, hence the remove first.
  QFile tmp(path + QStringLiteral(".tmp"));
  if (tmp.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    tmp.write(QByteArray::fromStdString(rules.dump()));
    tmp.close();
    QFile::remove(path);
    tmp.rename(path);
  }
}

std::vector<nlohmann::json> FileServer::requests() const {
  std::vector<nlohmann::json> out;
  QFile log(work_.filePath(QStringLiteral("log.jsonl")));
  if (!log.open(QIODevice::ReadOnly)) return out;
  for (const QByteArray& line : log.readAll().split('\n')) {
    if (line.trimmed().isEmpty()) continue;
    try {
      out.push_back(nlohmann::json::parse(line.toStdString()));
    } catch (const std::exception&) {
      // a line still being written
    }
  }
  return out;
}

std::vector<nlohmann::json> FileServer::requestsFor(const QString& prefix) const {
  std::vector<nlohmann::json> out;
  for (const auto& r : requests())
    if (QString::fromStdString(r.value("path", "")).startsWith(prefix)) out.push_back(r);
  return out;
}

int FileServer::held() const { return qvtest::heldResponses(port_); }

bool FileServer::waitHeld(int count) const { return qvtest::waitHeld(port_, count); }

bool FileServer::release() const { return qvtest::releaseHeld(port_); }

QByteArray patternBytes(qsizetype start, qsizetype end) {
  QByteArray out;
  out.reserve(end - start);
  // The byte depends only on its absolute index, so any [start, end) slice matches that part of
  // the whole content; for example i = 252 gives (7812 + 1) & 0xFF = 133.
  for (qsizetype i = start; i < end; ++i) out.append(static_cast<char>((i * 31 + i / 251) & 0xFF));
  return out;
}

QString headerOf(const nlohmann::json& request, const char* name) {
  for (const auto& pair : request.value("header_list", nlohmann::json::array())) {
    // A case-insensitive prefix match plus an equal length makes an exact name match, so "Range"
    // does not match "Range-X".
    if (qv::startsWithNoCase(QString::fromStdString(pair[0].get<std::string>()), QString::fromLatin1(name)) &&
        pair[0].get<std::string>().size() == std::strlen(name))
      return QString::fromStdString(pair[1].get<std::string>());
  }
  return QString();
}
