// The install end: the extractor's finished event, on the thread that ran the extraction.
// By the install mode it starts the game, places the desktop launcher or opens the install
// folder, keeps or deletes the download folder, removes "Vq7z.dll" and ends the program.
#include <curl/curl.h>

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

void startGame(const qv::flow::GamePlan& plan) {
  if (plan.usable) launchProgram(plan.target, QString(), plan.workingFolder);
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
    const GamePlan plan = gamePlanFor(installDir, gCfgLoginerName, gCfgInkName, getDesktopFolder());

    if (gCfgInstall == QLatin1String("3")) {
      const QString done = QStringLiteral("自动安装完成，将为您打开文件所在目录，下载器将关闭");
      if (keep) {
        showInfo(*this, downloadPaths + installPath + done);
      } else {
        deleteFolderTree(downloadDir);
        showInfo(*this, installPath + done);
      }
      openWithShell(installDir);
    } else if (gCfgInstall == QLatin1String("2")) {
      const bool linked = plan.usable && createShortcut(plan.target, plan.linkPath, QString(),
                                                         QStringLiteral("TandorDownloader"), QString(),
                                                         plan.workingFolder);
      startGame(plan);
      // Without a launcher on the desktop the box must not claim one: it says what mode "1" says.
      if (!linked) qCWarning(qvFailure).noquote() << "no desktop launcher written at" << plan.linkPath;
      const QString done = linked ? QStringLiteral("自动安装完成，已生成快捷方式到桌面，下载器将关闭")
                                  : QStringLiteral("自动安装完成，已为您打开软件，下载器将关闭");
      if (keep) {
        openWithShell(downloadDir);
        showInfo(*this, downloadPaths + installPath + done);
      } else {
        showInfo(*this, installPath + done);
        deleteFolderTree(downloadDir);
      }
    } else if (gCfgInstall == QLatin1String("1")) {
      startGame(plan);
      const QString done = QStringLiteral("自动安装完成，已为您打开软件，下载器将关闭");
      if (keep) {
        openWithShell(downloadDir);
        showInfo(*this, downloadPaths + installPath + done);
      } else {
        deleteFolderTree(downloadDir);
        showInfo(*this, installPath + done);
      }
    }
  }

  deleteSevenZipFile();
  curl_global_cleanup();
  endProgram();
}
