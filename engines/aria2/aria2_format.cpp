/*
 * Turns aria2 event numbers into display texts. formatByteSize and formatSpeed share formatScaled,
 * which picks a power-of-1024 unit, rounds with roundHalfAwayTo2 and prints with formatNumberG15;
 * formatPercent rounds with roundTo2Decimals instead.
 */
#include "aria2_format.h"

#include <charconv>
#include <cmath>

#include "number_round.h"

namespace qv::aria2 {

QString formatNumberG15(double value) {
  if (std::fabs(value) <= 0.000001) return QStringLiteral("0");
  char buf[64];
  // to_chars follows printf's %.15g in the C locale, whatever locale the program set.
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  QString text = QString::fromLatin1(buf, result.ptr - buf);
  return text.toUpper();  // %G: "E" for the exponent, "INF" and "NAN"
}

double roundHalfAwayTo2(double value) {
  if (std::fabs(value) <= 0.000001) return value;
  double whole = 0;
  // The 0.000001 nudge lets a product stored just below .5 still round up, away from zero once
  // copysign restores the sign.
  double fraction = std::modf(std::fabs(value) * 100 + 0.000001, &whole);
  if (fraction >= 0.5) whole += 1;
  return std::copysign(whole / 100, value);
}

}  // namespace qv::aria2

namespace {

QString formatScaled(int64_t value, const char* const units[5]) {
  int unit = 0;
  // Example: 1536 is at least 1024 but below 2^20, so unit 1; scaled becomes 1.5 and the text is
  // "1.5KB"; exactly 1024 gives "1KB".
  if (value >= (int64_t{1} << 40)) unit = 4;
  else if (value >= (int64_t{1} << 30)) unit = 3;
  else if (value >= (int64_t{1} << 20)) unit = 2;
  else if (value >= 1024) unit = 1;
  double scaled = static_cast<double>(value);
  for (int i = 0; i < unit; ++i) scaled *= 1.0 / 1024.0;
  return qv::aria2::formatNumberG15(qv::aria2::roundHalfAwayTo2(scaled)) + QLatin1String(units[unit]);
}

}  // namespace

QString formatDuration(int32_t speed, int64_t totalLength, int64_t completedLength) {
  if (speed <= 0) return QStringLiteral("0:0:0");
  // Integer division truncates the remaining seconds.
  auto seconds = static_cast<int32_t>((totalLength - completedLength) / speed);
  int32_t hours = seconds / 3600;
  int32_t minutes = (seconds / 60) % 60;
  // Example: 3725 seconds gives hours 1, minutes 62 % 60 = 2 and secs 125 - 120 = 5, so the text
  // is "1:2:5".
  int32_t secs = (seconds % 3600) - minutes * 60;
  return QString::number(hours) + u':' + QString::number(minutes) + u':' + QString::number(secs);
}

QString formatByteSize(int64_t bytes) {
  static const char* const kUnits[5] = {"B", "KB", "MB", "GB", "TB"};
  return formatScaled(bytes, kUnits);
}

QString formatSpeed(int32_t bytesPerSecond) {
  static const char* const kUnits[5] = {"B/S", "KB/S", "MB/S", "GB/S", "TB/S"};
  return formatScaled(bytesPerSecond, kUnits);
}

QString formatPercent(int64_t completedLength, int64_t totalLength) {
  double percent = 0;
  if (totalLength > 0) {
    percent = static_cast<double>(completedLength) / static_cast<double>(totalLength) * 100.0;
  }
  return qv::aria2::formatNumberG15(roundTo2Decimals(percent)) + u'%';
}
