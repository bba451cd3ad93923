#pragma once
// Texts of the aria2 wrapper's events: remaining time, sizes, speeds and the percentage.
#include <QString>
#include <cstdint>

// Remaining time "h:m:s" without leading zeros; "0:0:0" when the speed is 0 or less.
QString formatDuration(int32_t speed, int64_t totalLength, int64_t completedLength);
// "B", "KB", "MB", "GB", "TB" with at most two decimals; a power of 1024 takes that power's unit.
QString formatByteSize(int64_t bytes);
// "B/S" ... "TB/S", same rules as formatByteSize.
QString formatSpeed(int32_t bytesPerSecond);
// completed / total × 100 rounded to two decimals, then "%"; "0%" when the total is 0 or less.
QString formatPercent(int64_t completedLength, int64_t totalLength);

namespace qv::aria2 {
// "%.15G" of a double, independent of the C locale; a value within ±0.000001 of zero is "0".
QString formatNumberG15(double value);
// Two-decimal rounding half away from zero of the size and speed texts.
double roundHalfAwayTo2(double value);
}  // namespace qv::aria2
