#include "file_server_fixture.h"

#include <QDir>
#include <QFile>
#include <QThread>

#include "text_util.h"

FileServer::FileServer(const QString& root) {
  const QString rules = work_.filePath(QStringLiteral("rules.json"));
  setRules(nlohmann::json::object());
  QStringList args{QStringLiteral(QV_FILE_SERVER),
                   QStringLiteral("--root"), root.isEmpty() ? work_.path() : root,
                   QStringLiteral("--port-file"), work_.filePath(QStringLiteral("port")),
                   QStringLiteral("--rules"), rules,
                   QStringLiteral("--log"), work_.filePath(QStringLiteral("log.jsonl"))};
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral("python3"), args);
  if (!process_.waitForStarted(5000)) return;
  QFile portFile(work_.filePath(QStringLiteral("port")));
  for (int i = 0; i < 400 && !portFile.exists(); ++i) QThread::msleep(50);  // a busy machine starts Python slowly
  if (portFile.open(QIODevice::ReadOnly)) port_ = portFile.readAll().trimmed().toInt();
}

FileServer::~FileServer() {
  if (process_.state() != QProcess::NotRunning) {
    process_.terminate();
    if (!process_.waitForFinished(3000)) {
      process_.kill();
      process_.waitForFinished(3000);
    }
  }
}

QString FileServer::url(const QString& pathAndQuery) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(pathAndQuery);
}

void FileServer::setRules(const nlohmann::json& rules) {
  const QString path = work_.filePath(QStringLiteral("rules.json"));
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

QByteArray patternBytes(qsizetype start, qsizetype end) {
  QByteArray out;
  out.reserve(end - start);
  for (qsizetype i = start; i < end; ++i) out.append(static_cast<char>((i * 31 + i / 251) & 0xFF));
  return out;
}

QString headerOf(const nlohmann::json& request, const char* name) {
  for (const auto& pair : request.value("header_list", nlohmann::json::array())) {
    if (qv::startsWithNoCase(QString::fromStdString(pair[0].get<std::string>()), QString::fromLatin1(name)) &&
        pair[0].get<std::string>().size() == std::strlen(name))
      return QString::fromStdString(pair[1].get<std::string>());
  }
  return QString();
}
