#pragma once
// The framework's synchronous web client: one HTTP request on the calling thread over a
// libcurl easy handle. Certificates and host names are always verified.
#include <QString>
#include <QStringList>

#include "web_response.h"

class rg_WangLaoFangWenLei {
 public:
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
  // redirectLimit: 0 does not follow redirects, -1 follows without limit, n follows up to n.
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
};
