#pragma once
// The framework's synchronous web client: one HTTP request on the calling thread over a
// libcurl easy handle. Certificates and host names are always verified; only http and https
// are spoken, redirects included. A request gives up when the connection is not made within
// the connect limit or when nothing moves for the stall limit (both build settings); it then
// ends like any request without an answer, with status 0.
#include <QString>
#include <QStringList>

#include "web_response.h"

class rg_WangLaoFangWenLei {
 public:
  rg_WangLaoFangWenLei();

  // The two limits of this client in milliseconds (tests shorten them; below 1: none).
  void setTransferLimits(int connectMs, int stallMs) {
    connectLimitMs_ = connectMs;
    stallLimitMs_ = stallMs;
  }
  int connectLimitMs() const { return connectLimitMs_; }
  int stallLimitMs() const { return stallLimitMs_; }

  // Optional multipart form: part i has the name names[i] and either the contents of the file
  // files[i] (when given and not empty) or the text values[i].
  struct MultipartParts {
    QStringList names;
    QStringList values;
    QStringList files;
  };

  // method: 0 GET, 1 POST, 2 HEAD, 3 PUT, 4 OPTIONS, 5 DELETE, 6 TRACE, 7 CONNECT, 8 PATCH,
  //         any other value GET.
  // body: sent in the locale's code page. headerLines: "Name: value" each.
  // cookie, proxy, proxy user and password: empty for none (libcurl's proxy environment
  //   variables apply when no proxy is given). acceptEncoding: empty asks for every encoding
  //   libcurl can decode.
  // timeoutMs: bounds the whole request, body included; below 1 means no limit.
  // redirectLimit: 0 does not follow redirects, n follows up to n; -1 ("without limit") and any
  //   n above 30 follow at most 30, so that a redirect loop ends with a failure.
  // The status code of the result is 0 when no HTTP answer arrived.
  rg_WangYeFangWenXiangYingLei request(const QString& url, int method = 0,
                                       const QString& body = QString(),
                                       const QStringList& headerLines = QStringList(),
                                       const QString& cookie = QString(),
                                       const QString& acceptEncoding = QString(),
                                       const QString& proxy = QString(),
                                       const QString& proxyUser = QString(),
                                       const QString& proxyPassword = QString(),
                                       int timeoutMs = -1, int redirectLimit = -1,
                                       const MultipartParts* parts = nullptr) const;

 private:
  int connectLimitMs_;
  int stallLimitMs_;
};
