#pragma once
// Starts the local link service (tools/link_service) for one test and stops it again.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <ostream>
#include <vector>

// Readable texts in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* os) {
  *os << '[';
  for (const QString& t : list) *os << '"' << t.toStdString() << "\" ";
  *os << ']';
}

class LinkService {
 public:
  struct Options {
    bool tls = false;
    QByteArray keyOverride;  // Base64 key other than the built-in one (a "wrong key" service)
  };
  LinkService() : LinkService(Options{}) {}
  explicit LinkService(const Options& options);
  ~LinkService();
  LinkService(const LinkService&) = delete;
  LinkService& operator=(const LinkService&) = delete;

  bool running() const { return port_ > 0; }
  int port() const { return port_; }
  QString origin() const;  // "http://127.0.0.1:<port>" (https with tls)

  // Control requests (always over plain HTTP to a non-TLS service).
  void script(const QString& path, const nlohmann::json& answers);
  void setData(const nlohmann::json& data);
  nlohmann::json log();
  nlohmann::json requestsTo(const QString& path);

 private:
  nlohmann::json control(const QString& path, const nlohmann::json& body);
  QProcess process_;
  int port_ = 0;
  bool tls_ = false;
};

// Runs `link_service.py --decode-token` (the service's own RC4) and returns the plaintext;
// empty when it fails.
QString decodeTokenWithService(const QString& token);

// Keeps requests to 127.0.0.1 away from any proxy of the environment.
void keepLoopbackDirect();

// Addresses no client may follow: a local file, an ftp listener, and the service redirecting to each.
struct NonWebAddress {
  QString url;
  bool viaRedirect = false;
};
std::vector<NonWebAddress> nonWebAddresses(const LinkService& service, int ftpPort);
