// Progress display: the engine threads' handlers turn event numbers into texts under the
// window's lock; the 50 ms refresh timers copy one group into the controls on the UI thread.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "aria2_format.h"
#include "main_window.h"
#include "ui_thread.h"

namespace {

const QString kHttpSpeedLine = QStringLiteral("下载速度：无法计算");

// "%.15G" with the rule that values within 1e-6 of zero print as "0".
QString numberText(double value) {
  if (std::fabs(value) < 1e-6) return QStringLiteral("0");
  return QString::asprintf("%.15G", value);
}

// Two-decimal rounding of the size texts: halves go up, away from zero.
double round2(double value) {
  if (std::fabs(value) < 1e-6) return value;
  const double scaled = std::fabs(value) * 100.0 + 1e-6;
  const double whole = std::floor(scaled);
  const double rounded = (scaled - whole >= 0.5 ? whole + 1.0 : whole) / 100.0;
  return value < 0 ? -rounded : rounded;
}

int32_t nearestInt32(double value) {
  const double r = std::round(value);  // halves away from zero
  if (!(r == r)) return 0;
  return static_cast<int32_t>(std::clamp(r, double(std::numeric_limits<int32_t>::min()),
                                         double(std::numeric_limits<int32_t>::max())));
}

// Leading decimal number of the text before its first "%" (0 when there is none).
double leadingNumber(const QString& percentText) {
  const qsizetype cut = percentText.indexOf(QLatin1Char('%'));
  const QByteArray head = (cut < 0 ? percentText : percentText.left(cut)).toLatin1();
  // Like strtod, but with "." whatever the user's locale says.
  const char* first = head.constData();
  const char* last = first + head.size();
  while (first < last && std::isspace(static_cast<unsigned char>(*first))) ++first;
  if (first < last && *first == '+') ++first;
  double value = 0;
  const auto result = std::from_chars(first, last, value);
  return result.ec == std::errc() ? value : 0.0;
}

}  // namespace

QString rg_ZhuChuangKou::formatFileSize(int64_t bytes) {
  if (bytes < 1024) return numberText(round2(static_cast<double>(bytes))) + QStringLiteral("Bytes");
  const double kb = round2(static_cast<double>(bytes / 1024));
  if (kb < 1024) return numberText(kb) + QStringLiteral("KB");
  const double mb = round2(kb / 1024);
  if (mb < 1024) return numberText(mb) + QStringLiteral("MB");
  return numberText(round2(mb / 1024)) + QStringLiteral("GB");
}

int rg_ZhuChuangKou::onAria2Progress(int64_t totalLength, int64_t completedLength, const QString& speed,
                                     const QString& percent) {
  storeAria2Figures(totalLength, completedLength, speed, percent);
  return 0;
}

void rg_ZhuChuangKou::storeAria2Figures(int64_t totalLength, int64_t completedLength, const QString& speed,
                                        const QString& percent) {
  storeDownloadFigures(QStringLiteral("下载速度：") + speed, totalLength, completedLength,
                       nearestInt32(leadingNumber(percent)));
}

int rg_ZhuChuangKou::onHttpProgress(int64_t total, int64_t received) {
  const int32_t whole =
      total > 0 ? nearestInt32(static_cast<double>(received) / static_cast<double>(total) * 100.0) : 0;
  storeDownloadFigures(kHttpSpeedLine, total, received, whole);
  return 0;
}

// The texts are made before the lock is taken: the engines' threads hold it only to store them.
void rg_ZhuChuangKou::storeDownloadFigures(const QString& speedLine, int64_t total, int64_t received,
                                           int32_t percent) {
  const QString downloadedLine = QStringLiteral("已下大小：") + formatFileSize(received);
  const QString sizeLine = QStringLiteral("文件大小：") + formatFileSize(total);
  std::lock_guard lock(progressLock);
  speedText = speedLine;
  downloadedText = downloadedLine;
  fileSizeText = sizeLine;
  downloadPercent = percent;
}

int rg_ZhuChuangKou::onExtractProgress(int32_t percent, int64_t total, int64_t done, int32_t ratio) {
  const QString ratioLine = QStringLiteral("压缩比：") + QString::number(ratio) + QStringLiteral("%");
  const QString extractedLine = QStringLiteral("已解压：") + formatFileSize(done);
  const QString totalLine = QStringLiteral("总大小：") + formatFileSize(total);
  const QString percentLine = QStringLiteral("解压进度：") + QString::number(percent) + QStringLiteral("%");
  std::lock_guard lock(progressLock);
  ratioText = ratioLine;
  extractedText = extractedLine;
  totalSizeText = totalLine;
  extractPercentText = percentLine;
  extractPercent = percent;
  return 0;
}

void rg_ZhuChuangKou::clearDownloadFigures(bool aria2Engine) {
  storeDownloadFigures(aria2Engine ? QStringLiteral("下载速度：") + formatSpeed(0) : kHttpSpeedLine, 0, 0, 0);
}

rg_ZhuChuangKou::ProgressRow rg_ZhuChuangKou::downloadRow() const {
  std::lock_guard lock(progressLock);
  return {speedText, downloadedText, fileSizeText,
          QStringLiteral("下载进度：") + QString::number(downloadPercent) + QStringLiteral("%"), downloadPercent};
}

rg_ZhuChuangKou::ProgressRow rg_ZhuChuangKou::extractRow() const {
  std::lock_guard lock(progressLock);
  return {ratioText, extractedText, totalSizeText, extractPercentText, extractPercent};
}

// Controls are touched only after the lock is released.
void rg_ZhuChuangKou::showRow(const ProgressRow& row) {
  lblSpeed.setText(row.speed);
  lblDownloaded.setText(row.downloaded);
  lblFileSize.setText(row.size);
  lblPercent.setText(row.percent);
  progressBar.setPosition(std::clamp(row.position, 0, 32767));
}

void rg_ZhuChuangKou::showDownloadFigures() {
  qv::ui::call([this] { showRow(downloadRow()); });
}

int rg_ZhuChuangKou::onTimerTick(const void* sender) {
  if (sender == &timerHttp || sender == &timerAria2)
    showRow(downloadRow());
  else if (sender == &timerExtract)
    showRow(extractRow());
  return 0;
}
