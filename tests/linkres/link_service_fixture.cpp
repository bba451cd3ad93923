/*
 * Runs a Python link service as a child process for one test and talks to it over loopback. The
 * constructor sets no_proxy, passes the token key and prefix through the environment, and hands
 * over this process's pid. It then reads the port the service announces as "PORT n" on its first
 * standard-output line; port_ stays 0 on any failure, so running() is false. control() sends a
 * request through the program's own web client and parses a status-200 answer as JSON. script,
 * setData, log and requestsTo are built on control(). decodeTokenWithService starts the same
 * script once in decode mode, and nonWebAddresses builds file and ftp targets, both direct and
 * behind a 302 from the service.
 */
#include "link_service_fixture.h"

#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QUrl>
#include <cstdlib>
#include <unistd.h>

#include "build_settings.h"
#include "web_client.h"

namespace {

// An empty keyOverride means the built-in QV_TOKEN_KEY is used. Any other value gives a service
// whose token check differs from the program's.
QProcessEnvironment serviceEnvironment(const QByteArray& keyOverride) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The service checks tokens with the same built-in key and prefix as the program.
  env.insert(QStringLiteral("QV_TOKEN_KEY"),
             QString::fromLatin1(keyOverride.isEmpty() ? QByteArray(QV_TOKEN_KEY) : keyOverride));
  env.insert(QStringLiteral("QV_TOKEN_PREFIX"), QString::fromUtf8(QV_TOKEN_PREFIX));
  return env;
}

}  // namespace

// The third argument of 1 overwrites any no_proxy value already present.
void keepLoopbackDirect() { setenv("no_proxy", "127.0.0.1,localhost", 1); }

LinkService::LinkService(const Options& options) : tls_(options.tls) {
  keepLoopbackDirect();
  process_.setProcessEnvironment(serviceEnvironment(options.keyOverride));
  // It writes to this process's standard error: it must not outlive a test that ends without
  // stopping it (killed, or aborted by a sanitizer).
  QStringList args{QStringLiteral(QV_LINK_SERVICE_SCRIPT), QStringLiteral("--port"), QStringLiteral("0"),
                   QStringLiteral("--parent-pid"), QString::number(getpid())};
  if (options.tls) args << QStringLiteral("--tls");
  // QV_LINK_SERVICE_VERBOSE=1 shows the service's request lines and errors.
  if (qEnvironmentVariableIntValue("QV_LINK_SERVICE_VERBOSE") == 1) args << QStringLiteral("--verbose");
  // Only standard error is forwarded, so standard output stays free for the port line read below.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  process_.start(QStringLiteral(QV_PYTHON), args);
  // Generous: Python starts slowly on a loaded machine (the wait ends as soon as the port is announced).
  if (!process_.waitForStarted(30000)) return;
  QByteArray firstLine;
  const QDeadlineTimer deadline(60000);
  // Reading stops at the first newline, after 60 s, or when the process is no longer running.
  // Output can arrive in pieces, so it is appended.
  while (!firstLine.contains('\n') && !deadline.hasExpired()) {
    if (process_.waitForReadyRead(100)) firstLine += process_.readAllStandardOutput();
    if (process_.state() != QProcess::Running) break;
  }
  // For "PORT 41873\n", mid(5) gives "41873\n", which trims and converts to 41873. Any other first
  // line leaves port_ at 0.
  if (firstLine.startsWith("PORT ")) port_ = firstLine.mid(5).trimmed().toInt();
}

LinkService::~LinkService() {
  // Nothing is done when the service never started or has already exited.
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  // The service gets 3 s to exit on terminate before it is killed. A further 3 s is allowed for
  // the kill.
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

QString LinkService::origin() const {
  return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? "https" : "http").arg(port_);
}

nlohmann::json LinkService::control(const QString& path, const nlohmann::json& body) {
  // Control requests use plain http even for a TLS service, as the header states.
  const QString url = QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
  // A null body is sent with method 0 and empty text. Any other body is dumped as JSON and sent
  // with method 1. The timeout is 5000.
  const rg_WangYeFangWenXiangYingLei r = rg_WangLaoFangWenLei().request(
      url, body.is_null() ? 0 : 1, QString::fromStdString(body.is_null() ? "" : body.dump()),
      {QStringLiteral("Content-Type: application/json")}, {}, {}, {}, {}, {}, 5000, 0);
  // A failed or non-200 answer yields null, and parse with exceptions turned off yields a
  // discarded value for a body that is not JSON. Callers check the type rather than catching.
  if (r.statusCode != 200) return nullptr;
  return nlohmann::json::parse(r.body.constData(), r.body.constData() + r.body.size(), nullptr,
                               false);
}

void LinkService::script(const QString& path, const nlohmann::json& answers) {
  // One answer may come as the object itself (brace-initialising a json from one json copies it).
  if (answers.is_object()) {
    script(path, nlohmann::json::array({answers}));
    return;
  }
  control(QStringLiteral("/__control/script"), {{"path", path.toStdString()}, {"answers", answers}});
}

void LinkService::setData(const nlohmann::json& data) {
  control(QStringLiteral("/__control/data"), data);
}

nlohmann::json LinkService::log() { return control(QStringLiteral("/__control/log"), nullptr); }

nlohmann::json LinkService::requestsTo(const QString& path) {
  nlohmann::json out = nlohmann::json::array();
  const nlohmann::json all = log();
  // When log() fails, its result is null rather than an array, and the caller gets an empty list.
  // Entries match only when their "path" is exactly equal.
  if (!all.is_array()) return out;
  for (const auto& entry : all)
    if (entry.value("path", "") == path.toStdString()) out.push_back(entry);
  return out;
}

QString decodeTokenWithService(const QString& token) {
  QProcess p;
  p.setProcessEnvironment(serviceEnvironment({}));
  p.start(QStringLiteral(QV_PYTHON),
          {QStringLiteral(QV_LINK_SERVICE_SCRIPT), QStringLiteral("--decode-token"), token});
  // On a timeout after 10 s or a non-zero exit, the process is killed and empty text is returned,
  // which a caller cannot tell apart from an empty plaintext.
  if (!p.waitForFinished(10000) || p.exitCode() != 0) {
    p.kill();
    p.waitForFinished(1000);
    return QString();
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

std::vector<NonWebAddress> nonWebAddresses(const LinkService& service, int ftpPort) {
  const QString targets[] = {QStringLiteral("file:///proc/self/status"),
                             QStringLiteral("ftp://127.0.0.1:%1/game.7z").arg(ftpPort)};
  std::vector<NonWebAddress> out;
  for (const QString& target : targets) {
    // Each target yields two entries, the address itself first and then the service redirecting to
    // it, so two targets give four entries.
    out.push_back({target, false});
    // The target is percent-encoded so that its own "://", "?" and "/" survive as one query value
    // for the redirect.
    out.push_back({service.origin() + QStringLiteral("/direct?status=302&location=") +
                       QString::fromLatin1(QUrl::toPercentEncoding(target)),
                   true});
  }
  return out;
}
