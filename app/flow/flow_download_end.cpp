// The end of a download: the aria2 engine's finished event (its thread) and the HTTP engine's
// (its transfer thread). They fall back, report, hand over to the download-only end or install.
#include <QFileInfo>

#include "cloud_config.h"
#include "download_copies.h"
#include "failure_log.h"
#include "flow_common.h"
#include "flow_rules.h"
#include "flow_texts.h"
#include "line_resolution.h"
#include "main_window.h"
#include "message_pump.h"
#include "process_control.h"

int rg_ZhuChuangKou::onAria2Finished(const QString& filePath, const QString& percentText, const QString& statusText,
                                     const QString& errorText) {
  using namespace qv::flow;
  // The row shows how the download ended before any box of that end; a fast end beats the first tick.
  showDownloadFigures();

  // 1. aria2 failed before the end: the HTTP engine takes the download over.
  //    The wrapper has logged the failure with its code: no second line here.
  if (!errorText.isEmpty() && leadingInteger(percentText) != 100) {
    timerAria2.setInterval(0);
    timerHttp.setInterval(kRefreshIntervalMs);
    lblMessage.setText(QStringLiteral("aria2下载失败了，尝试用HTTP引擎下载，建议截图给客服"));
    lblMessage.setTextColor(kColorOrange);
    // A folder the HTTP engine cannot make would leave the window waiting for good.
    if (httpEngine.addDownloadTask(downloadDir, QString(), QString(), QString(), QString(), QString()) != 1)
      endWithDownloadFailure(*this, kReasonNoFolder, downloadDir);
    httpEngine.start(0);
    return 0;
  }
  // 2. Any other end but success.
  if (statusText != kAria2Done) {
    // The wrapper logs every end that carries an error text; this logs the others.
    if (errorText.isEmpty()) qCWarning(qvFailure).noquote() << "aria2 download ended as" << statusText;
    showInfo(*this, kTextDownloadRetry + kCrLf + QStringLiteral("错误：") + statusText);
    return 0;
  }
  // 3. Success.
  timerAria2.setInterval(0);
  // The HTTP engine may have started this very file; aria2 went on with it and it is whole now.
  removeHttpRecordOfFinished(downloadDir, filePath, {gDownloadUrl});
  // A fallback in an earlier try may have left its unfinished copy beside the archive.
  removeUnfinishedCopies({downloadDir, filePath, {gCfgFileName, QFileInfo(filePath).fileName()}, {gDownloadUrl}});

  // 4. Download only: open the download folder; the program keeps running.
  if (gCfgInstall == QLatin1String("4")) {
    lblState.setText(kStateDownloadDone);
    releaseSevenZip(*this);
    showInfo(*this, kTextDownloadDone);
    deleteSevenZipFile();
    openFolderForUser(downloadDir);
    return 0;
  }
  // 5. Install.
  if (sevenZipReady == 1) {
    lblState.setText(kStateWaitingInstall);
    const QString error = extractForInstall(*this, filePath);
    if (extractOk == 1) return 0;  // the finished event has ended the program already
    showInfo(*this, QStringLiteral("安装失败1，将为您打开下载所在目录自行解压，建议更新系统补丁") + kCrLf + error);
    openFolderForUser(downloadDir);
    endRemovingSevenZip(*this);
  }
  // 6. No 7-Zip library.
  qCWarning(qvFailure) << "the 7-Zip library is not loaded: nothing extracted";
  showInfo(*this, QStringLiteral("安装库加载失败1，将为您打开下载所在目录自行解压，建议更新系统补丁"));
  openFolderForUser(downloadDir);
  endRemovingSevenZip(*this);
}

int rg_ZhuChuangKou::onHttpFinished(const rg_WangLaoXiaZaiXiangYingLei& result, const QString& failureText) {
  using namespace qv::flow;
  showDownloadFigures();  // as for aria2: before any box of this end

  // 1. A download that gave no usable archive is a failure in every install mode: nothing is
  //    extracted, and what was written stays for a later resume. A failure text counts even
  //    when no transfer ran (an address the engine refused).
  const QString reason = result.totalTime > 0 || !failureText.isEmpty()
                             ? httpFailureReason(failureText, result.filePath, result.statusCode)
                             : QString();
  if (!reason.isEmpty()) {
    // The engine logs every failure it has words for; the others are logged here.
    endWithDownloadFailure(*this, reason,
                           failureText.isEmpty() ? qv::loggableUrl(result.url) + QStringLiteral(", status ") +
                                                       QString::number(result.statusCode)
                                                 : QString());
  }
  // Otherwise only a transfer that ran counts.
  if (result.totalTime <= 0) return 0;

  // The engine may have written a numbered name beside an older file: the archive is the file it
  // actually wrote.
  const QString archive = result.filePath;
  // What an earlier try left unfinished of the same download (aria2's copy under the configured
  // name, another numbered copy) goes, now that one copy is whole.
  removeUnfinishedCopies({downloadDir, archive, {result.fileName, gCfgFileName}, {result.url, gDownloadUrl}});

  // 2. Download only: open the download folder and end.
  if (gCfgInstall == QLatin1String("4")) {
    lblState.setText(kStateDownloadDone);
    releaseSevenZip(*this);
    showInfo(*this, kTextDownloadDone);
    openFolderForUser(downloadDir);
    deleteSevenZipFile();
    endProgram();
  }
  // 3. Install, after a pause that keeps this thread's events served.
  if (sevenZipReady == 1) {
    httpEngine.stop();
    timerHttp.setInterval(0);
    lblState.setText(kStateWaitingInstall);
    waitServingMessages(3000);
    const QString error = extractForInstall(*this, archive);
    if (extractOk == 1) return 0;
    showInfo(*this, QStringLiteral("安装失败2，将为您打开下载所在目录自行解压，建议更新系统补丁") + kCrLf + error);
    openFolderForUser(downloadDir);
    endRemovingSevenZip(*this);
  }
  // 4. No 7-Zip library: the program keeps running.
  qCWarning(qvFailure) << "the 7-Zip library is not loaded: nothing extracted";
  showInfo(*this, QStringLiteral("安装库加载失败2，将为您打开下载所在目录自行解压，建议更新系统补丁"));
  openFolderForUser(downloadDir);
  return 0;
}
