#pragma once
// The members of the WinHttp request object that the COM web access drives, over a libcurl
// easy handle. Each call reports success; a failed call changes nothing the caller relies on.
// Defaults follow the object's: only http and https, redirects followed (at most 10, never
// from HTTPS to HTTP), certificates and host names verified, synchronous requests only.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class WinHttpRequest {
 public:
  WinHttpRequest();
  ~WinHttpRequest();
  WinHttpRequest(const WinHttpRequest&) = delete;
  WinHttpRequest& operator=(const WinHttpRequest&) = delete;

  // False when the underlying handle could not be made (the object "cannot be created").
  bool isValid() const { return easy_ != nullptr; }

  // setting: 0 default configuration, 1 direct (no proxy at all), 2 the given proxy server.
  bool SetProxy(int setting, const QString& server);
  // flags: 1 the credentials are for the proxy, 0 for the server.
  bool SetCredentials(const QString& user, const QString& password, int flags);
  // Milliseconds; 0 means no limit for that phase. Resolve and connect together bound the
  // connection set-up; send and receive each bound a stall of the transfer.
  bool SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);
  // Only synchronous requests are supported (async must be false).
  bool Open(const QString& method, const QString& url, bool async);
  bool SetRequestHeader(const QString& name, const QString& value);
  // Performs the request; returns when the answer is complete or the request failed.
  bool Send(const QByteArray& body);

  QByteArray ResponseBody() const { return responseBody_; }
  // Header lines of the final response without its status line, each followed by "\r\n".
  QString GetAllResponseHeaders() const;
  // False when no answer arrived (the status cannot be read).
  bool Status(int& status) const;

 private:
  void* easy_ = nullptr;
  bool opened_ = false;
  QString method_;
  QString url_;
  int proxySetting_ = 0;
  QString proxyServer_;
  QString proxyUser_, proxyPassword_;
  QString serverUser_, serverPassword_;
  int resolveMs_ = 0, connectMs_ = 60000, sendMs_ = 30000, receiveMs_ = 30000;
  QList<QPair<QString, QString>> requestHeaders_;

  QByteArray responseBody_;
  QStringList responseHeaderLines_;
  int status_ = 0;
  bool answered_ = false;
};
