/*
 * Accepts side-file bytes as a resume record only when they are long enough and start with the
 * tag, and gives the local time as an OLE automation date.
 */
#include "curl_download_info.h"

#include <QDateTime>
#include <cstring>

bool rg_CurlXiaZaiXinXiLei::looksLikeRecord(const QByteArray& fileBytes) {
  return fileBytes.size() >= kMinimumFileSize &&
         std::memcmp(fileBytes.constData(), kTag.data(), kTag.size()) == 0;
}

double currentOleDate() {
  const QDateTime now = QDateTime::currentDateTime();
  const qint64 days = QDate(1899, 12, 30).daysTo(now.date());
  // Milliseconds since midnight over a day's 86,400,000, so noon adds 0.5 to the day count.
  const double dayFraction = now.time().msecsSinceStartOfDay() / 86400000.0;
  return static_cast<double>(days) + dayFraction;
}
