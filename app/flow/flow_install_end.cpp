// The install end: the extractor's finished event, on the thread that ran the extraction.
// By the install mode it starts the game, places the desktop launcher or opens the install
// folder, keeps or deletes the download folder, removes "Vq7z.dll" and ends the program.
#include <curl/curl.h>

#include <QFileInfo>
#include <QStringList>

#include "cloud_config.h"
#include "failure_log.h"
#include "flow_common.h"
#include "flow_rules.h"
#include "flow_texts.h"
#include "main_window.h"
#include "process_control.h"
#include "shell.h"
#include "shortcut.h"

namespace {

// Why the game could not be started; empty when it runs.
QString startGame(const qv::flow::GamePlan& plan) {
  if (gCfgLoginerName.isEmpty()) return QStringLiteral("no program is named");
  if (!plan.usable)
    return QStringLiteral("its name is refused (it leads outside the install folder): ") + gCfgLoginerName;
  if (launchProgram(plan.target, QString(), plan.workingFolder) != 0) return {};
  if (!QFileInfo::exists(plan.target)) return QStringLiteral("it is not in the install folder: ") + plan.target;
  return QStringLiteral("it could not be started: ") + plan.target;
}

// The desktop folder is made only now, when a launcher is about to be written into it.
bool placeDesktopLauncher(const qv::flow::GamePlan& plan) {
  if (!plan.usable || !makeDesktopFolder()) return false;
  return createShortcut(plan.target, plan.linkPath, QString(), QStringLiteral("TandorDownloader"), QString(),
                        plan.workingFolder);
}

}  // namespace

int rg_ZhuChuangKou::onExtractFinished(const void* /*sender*/, intptr_t /*extra*/, const QString& /*archivePath*/,
                                       int32_t percent) {
  using namespace qv::flow;

  lblState.setText(kStateInstalled);
  timerExtract.setInterval(0);
  releaseSevenZip(*this);
  progressBar.setPosition(100);
  lblPercent.setText(QStringLiteral("解压进度：100%"));

  if (percent == 100) {
    const bool keep = gCfgInstallDeleteZip == QLatin1String("1");
    const QString downloadPaths = QStringLiteral("下载的文件所在路径：") + downloadDir + kCrLf;
    const QString installPath = QStringLiteral("安装目录所在路径：") + installDir + kCrLf;
    const bool openFolder = gCfgInstall == QLatin1String("3");
    const bool withLauncher = gCfgInstall == QLatin1String("2");
    const bool withGame = withLauncher || gCfgInstall == QLatin1String("1");

    bool gameStarted = false;
    if (withGame) {
      const GamePlan plan = gamePlanFor(installDir, gCfgLoginerName, gCfgInkName, getDesktopFolder());
      const bool linked = withLauncher && placeDesktopLauncher(plan);
      const QString notStarted = startGame(plan);
      gameStarted = notStarted.isEmpty();
      // One line for whatever went wrong here: the box below says only what happened.
      QStringList faults;
      if (withLauncher && plan.usable && !linked)
        faults << QStringLiteral("no desktop launcher written at ") + plan.linkPath;
      if (!gameStarted)
        faults << QStringLiteral("the game was not started, %1; the install folder is opened instead").arg(notStarted);
      if (!faults.isEmpty()) qCWarning(qvFailure).noquote() << faults.join(QStringLiteral("; "));

      if (gameStarted) {
        // Without a launcher on the desktop the box must not claim one: it says what mode "1" says.
        const QString done = linked ? QStringLiteral("自动安装完成，已生成快捷方式到桌面，下载器将关闭")
                                    : QStringLiteral("自动安装完成，已为您打开软件，下载器将关闭");
        if (keep) {
          openFolderForUser(downloadDir);
          showInfo(*this, downloadPaths + installPath + done);
        } else if (withLauncher) {
          showInfo(*this, installPath + done);
          deleteFolderTree(downloadDir);
        } else {
          deleteFolderTree(downloadDir);
          showInfo(*this, installPath + done);
        }
      }
    }

    // The install folder is opened, and for a game that did not start the user starts it from there.
    if (openFolder || (withGame && !gameStarted)) {
      const QString done = QStringLiteral("自动安装完成，将为您打开文件所在目录，下载器将关闭");
      if (keep) {
        showInfo(*this, downloadPaths + installPath + done);
      } else {
        deleteFolderTree(downloadDir);
        showInfo(*this, installPath + done);
      }
      openFolderForUser(installDir);
    }
  }

  deleteSevenZipFile();
  curl_global_cleanup();
  endProgram();
}
