#pragma once
// Response of a web access on the HTTP engine, as far as the engine fills it.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

class rg_WangYeFangWenXiangYingLei {
 public:
  QByteArray body;
  QStringList cookies;
  QStringList headerLines;
  QString redirectUrl;
  int32_t redirectCount = 0;
  int32_t statusCode = 0;
  int64_t totalTime = 0;  // microseconds
};
