// Browse and start buttons: folder choice, the progress look, the download and install
// folders, and the hand-over of the download to the aria2 or the HTTP engine (UI thread).
#include <QDir>
#include <QFileInfo>

#include "cloud_config.h"
#include "dialogs.h"
#include "download_copies.h"
#include "flow_common.h"
#include "flow_rules.h"
#include "flow_texts.h"
#include "line_resolution.h"
#include "main_window.h"
#include "process_control.h"
#include "shell.h"

namespace {

// Queues the download on the HTTP engine: the save folder, no body, no cookie and no proxy; the
// engine takes the address and the header lines from the resolver. The engine refuses the task
// when it cannot make the folder; nothing would ever run, so that ends as a failed download.
void queueHttpDownload(rg_ZhuChuangKou& window) {
  if (window.httpEngine.addDownloadTask(window.downloadDir, QString(), QString(), QString(), QString(), QString()) != 1)
    qv::flow::endWithDownloadFailure(window, qv::flow::kReasonNoFolder, window.downloadDir);
}

}  // namespace

int rg_ZhuChuangKou::onStartDownload(const void* sender, intptr_t /*extra*/) {
  using namespace qv::flow;

  if (sender == &btnBrowse) {
    const QString folder = qv::ui::pickFolder(this, QStringLiteral("选择下载和安装的路径"));
    editPath.setText(folder.isEmpty() ? folderHint(gCfgPickInstall) : folder);
    return 0;
  }
  if (sender != &btnStart) return 0;

  // 1. A folder is required and none was chosen.
  const QString pathText = editPath.text();
  if (gCfgPickInstall == QLatin1String("1") && pathText == kHintPickFolder) {
    qv::ui::messageBox(this, QStringLiteral("请先选择安装目录！"), kCaptionInfo);
    return 0;
  }

  // 2. Progress look; the row holds zero figures, never its placeholders, when it appears.
  moveStatusRow(442);
  clearDownloadFigures(aria2Ready == 1);
  showDownloadFigures();
  for (qv::ui::Control* shown : std::initializer_list<qv::ui::Control*>{
           &progressBar, &lblFileSize, &lblDownloaded, &lblSpeed, &lblPercent, &lblState})
    shown->setVisible(true);
  editPath.setVisible(false);
  btnStart.setVisible(false);
  comboLine.setEnabled(false);
  btnBrowse.setVisible(false);

  // 3. Folders.
  const QString ownFolder = programFolder();
  const QString base = baseFolderFor(pathText, ownFolder);
  if (pathText == kHintOwnFolder) editPath.setText(ownFolder);
  const QString temp = base + kTempFolderName;
  if (!QFileInfo::exists(temp)) QDir().mkpath(temp);  // a failure shows up in the engine's result
  downloadDir = temp;
  installDir = installDirFor(base, gCfgCreateFolders);

  // 4. aria2 engine.
  if (aria2Ready == 1) {
    lblMessage.setText(QStringLiteral("当前使用多线程极速引擎下载，开始起飞！"));
    lblMessage.setTextColor(kColorGreen);
    timerAria2.setInterval(kRefreshIntervalMs);
    const Aria2Arguments args = aria2ArgumentsFor(gLineProvider);
    // A file already under the archive's name that is no unfinished copy of this download is
    // neither continued nor taken as finished: aria2 writes beside it. (A provider whose old
    // file is deleted first downloads under the configured name.)
    const QString outName =
        args.deleteExisting ? gCfgFileName : aria2OutputName(downloadDir, gCfgFileName, gDownloadUrl);
    // Without a configured name aria2 names the file itself, so no rule above can see what it will
    // find: it then goes on only with a file that has its control file beside it, and (the private
    // libaria2) passes over a name with a link under it.
    const int32_t continueDownload = outName.isEmpty() ? 0 : args.continueDownload;
    aria2.addDownload(gDownloadUrl, downloadDir, outName, *args.headerTemplate, continueDownload,
                      args.maxConnectionPerServer, args.split, args.minSplitSizeMB, args.deleteExisting);
    return 0;
  }

  // 5. HTTP engine.
  if (gLineProvider == QLatin1String("Cloudreve")) {
    const int answer = qv::ui::messageBox(
        this,
        QStringLiteral("Aria2引擎加载失败，该线路HTTP引擎可能下载会很慢，是否切换到HTTP引擎下载？") + kCrLf +
            QStringLiteral("(如果你浏览器使用了IDM迅雷等工具接管下载，建议还是点取消)") + kCrLf +
            QStringLiteral("点确定跳转下载，点取消退出！"),
        kCaptionQuestion, qv::ui::kMbOkCancel);
    if (answer != qv::ui::kIdOk) {
      openWithShell(gDownloadUrl);
      endRemovingSevenZip(*this);
    }
    queueHttpDownload(*this);
    httpEngine.start(0);
    timerHttp.setInterval(kRefreshIntervalMs);
  } else if (gLineProvider == QLatin1String("aliyundrive")) {
    const int answer = qv::ui::messageBox(this,
                                          QStringLiteral("Aria2加载失败，是否切换到HTTP引擎下载？") + kCrLf +
                                              QStringLiteral("点确定切换HTTP引擎下载，点取消退出！"),
                                          kCaptionQuestion, qv::ui::kMbOkCancel);
    if (answer != qv::ui::kIdOk) endRemovingSevenZip(*this);
    lblMessage.setText(QStringLiteral("该线路就是HTTP引擎也是非常快的！"));
    lblMessage.setTextColor(kColorGreen);
    queueHttpDownload(*this);
    httpEngine.start(0);
    timerHttp.setInterval(kRefreshIntervalMs);
  } else {
    lblMessage.setText(QStringLiteral("当前使用HTTP引擎下载，速度只能随缘啦，强烈建议更新系统补丁！"));
    lblMessage.setTextColor(kColorRed);
    queueHttpDownload(*this);
    httpEngine.start(10);
    timerHttp.setInterval(kRefreshIntervalMs);
  }
  return 0;
}
