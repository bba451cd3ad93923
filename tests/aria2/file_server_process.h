#pragma once
// Runs the project's local file server (tools/file_server/file_server.py) on 127.0.0.1 for one test and stops
// it again, also when the test fails. Behaviour per path comes from a JSON rules file that the server re-reads
// on every request.
#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <unistd.h>

#include "file_server_control.h"

// A Python server script of tools/ that prints "PORT <n>" first; stopped when this object goes, and
// ending by itself when this process ends without stopping it (killed, or aborted by a sanitizer).
class PythonServerProcess {
 public:
  explicit PythonServerProcess(const QStringList& arguments) {
    process_.setProgram(QStringLiteral(QV_PYTHON3));
    process_.setArguments(arguments + QStringList{QStringLiteral("--parent-pid"), QString::number(getpid())});
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    process_.start();
    if (!process_.waitForStarted(30000)) return;
    // Generous: Python starts slowly on a loaded machine (the wait ends as soon as the port is announced).
    QByteArray line;
    while (!line.contains('\n') && process_.waitForReadyRead(30000)) line += process_.readAllStandardOutput();
    if (line.startsWith("PORT ")) port_ = line.mid(5).trimmed().toInt();
  }
  ~PythonServerProcess() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
      }
    }
  }
  PythonServerProcess(const PythonServerProcess&) = delete;
  PythonServerProcess& operator=(const PythonServerProcess&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path); }

 private:
  QProcess process_;
  int port_ = 0;
};

inline QString toolsDir() { return qEnvironmentVariable("QV_TOOLS_DIR", QStringLiteral(QV_SOURCE_TOOLS_DIR)); }

class FileServerProcess {
 public:
  FileServerProcess(const QString& root, const QString& rulesFile, const QString& logFile)
      : rulesFile_(rulesFile), logFile_(logFile), server_(arguments(root, rulesFile, logFile)) {}

  bool ok() const { return server_.ok(); }
  QString url(const QString& path) const { return server_.url(path); }
  // {"/path": {"option": value, ...}} as the server's --rules file describes.
  void setRules(const QJsonObject& rules) {
    QFile file(rulesFile_ + QStringLiteral(".tmp"));
    if (file.open(QIODevice::WriteOnly)) {
      file.write(QJsonDocument(rules).toJson());
      file.close();
      QFile::remove(rulesFile_);
      file.rename(rulesFile_);
    }
  }
  // Waits until `count` responses wait at their "hold" mark; release() lets them go on.
  bool waitHeld(int count) const { return qvtest::waitHeld(server_.port(), count); }
  bool release() const { return qvtest::releaseHeld(server_.port()); }
  // Every request the server has seen: method, path, headers and header_list ([name, value] pairs).
  QJsonArray requests() const {
    QJsonArray out;
    QFile file(logFile_);
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (!line.trimmed().isEmpty()) out.append(QJsonDocument::fromJson(line).object());
    }
    return out;
  }

 private:
  QStringList arguments(const QString& root, const QString& rulesFile, const QString& logFile) {
    setRules(QJsonObject());  // the file exists before the server reads it
    return {toolsDir() + QStringLiteral("/file_server/file_server.py"), QStringLiteral("--root"), root,
            QStringLiteral("--rules"), rulesFile, QStringLiteral("--log"), logFile, QStringLiteral("--quiet")};
  }

  QString rulesFile_;
  QString logFile_;
  PythonServerProcess server_;
};
