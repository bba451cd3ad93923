#pragma once
// The framework's web response: what one HTTP request brought back.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

class rg_WangYeFangWenXiangYingLei {
 public:
  QByteArray body;
  QStringList cookies;       // values of the "Set-Cookie" lines, in arrival order
  QStringList headerLines;   // every response header line as received (CR LF kept), all responses
  QString redirectUrl;       // value of the last "Location" line
  int32_t redirectCount = 0;
  int32_t statusCode = 0;    // 0 when no HTTP answer arrived
  int64_t totalTime = 0;     // microseconds
  QString errorText;         // why the transfer failed, in libcurl's words; empty when it did not

  // Texts of single response headers of the last response (empty when absent).
  QString contentType;
  QString location;          // "Location" of the last response block, value trimmed

  // Fills cookies, redirectUrl and location from headerLines.
  void parseHeaderLines();
};
