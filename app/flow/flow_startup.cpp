// Start-up worker: configuration, the 7-Zip library file, the notice, the aria2 engine, music,
// the folder hint and the line option. Runs once on the start-up thread.
#include "cloud_config.h"
#include "dialogs.h"
#include "failure_log.h"
#include "flow_common.h"
#include "flow_rules.h"
#include "flow_texts.h"
#include "globals.h"
#include "line_resolution.h"
#include "main_window.h"
#include "process_control.h"
#include "seven_zip_loader.h"

int rg_ZhuChuangKou::startupWorker() {
  using namespace qv::flow;

  // 1. Cloud configuration.
  const QString config = fetchCloudConfig();
  if (config != kOk) {
    qCWarning(qvFailure).noquote() << "cloud configuration failed:" << config;
    qv::ui::messageBox(this, config, kCaptionInfo);
    endProgram();
  }
  lblHttpStatus.setText(kOk);
  lblHttpStatus.setTextColor(kColorGreen);

  // 2. The 7-Zip library file next to the program, loaded from there; a program folder that
  // cannot take it leaves a private copy to load.
  const qv::SevenZipLoad library = qv::loadCarriedSevenZipLibrary(sevenZipLibraryPath());
  for (const QString& failure : library.failures) qCWarning(qvFailure).noquote() << failure;
  sevenZipReady = library.source != qv::SevenZipSource::None ? 1 : 0;
  extractor.setPasswordSource([] { return gCfgInstallPassword; });
  lblOtherStatus.setText(sevenZipReady == 1 ? kOk : kNo);

  // 3. Notice of the configuration; the worker waits for the user.
  if (!gCfgServerName.isEmpty()) qv::ui::messageBox(this, gCfgServerName, kCaptionInfo);

  // 4. aria2 engine.
  aria2Ready = aria2.initEngine(QStringLiteral("Transmission/3.00"), QStringLiteral("-TR3000-"), QString(), QString());
  if (aria2Ready == 1) {
    lblAria2Status.setText(kOk);
    lblMessage.setText(kTextAria2Ready);
    lblMessage.setTextColor(kColorGreen);
  } else {
    lblAria2Status.setText(kNo);
    lblAria2Status.setTextColor(kColorRed);
    lblMessage.setText(kTextAria2Failed);
    lblMessage.setTextColor(kColorOrange);
  }

  // 5. Music.
  if (gExeTailMusicFlag == QLatin1String("yes")) {
    soundPlayer.play(gExeTailMusic);
    btnMusic.setVisible(true);
  } else {
    btnMusic.setVisible(false);
  }

  // 6. Folder hint and the browse button.
  editPath.setText(folderHint(gCfgPickInstall));
  btnBrowse.setVisible(true);

  // 7. Line option.
  if (gCfgLineOptions == QLatin1String("1")) {
    comboLine.setVisible(false);
    const QString line1 = resolveLineLink(gCfgNetdisk1, gCfgShareLink1, gCfgExtract1);
    if (line1 == kOk) {
      btnStart.setEnabled(true);
      return 0;
    }
    const QString line2 = resolveLineLink(gCfgNetdisk2, gCfgShareLink2, gCfgExtract2);
    if (line2 == kOk) {
      btnStart.setEnabled(true);
      return 0;
    }
    qCWarning(qvFailure).noquote() << "both download lines failed: line 1:" << line1 << "- line 2:" << line2;
    qv::ui::messageBox(this,
                       QStringLiteral("两条线路均已失效，请联系客服，错误为：") + kCrLf + QStringLiteral("线路1：") +
                           line1 + kCrLf + QStringLiteral("线路2：") + line2,
                       kCaptionDeadLines);
    endRemovingSevenZip(*this);
  } else if (gCfgLineOptions == QLatin1String("2")) {
    btnStart.setVisible(false);
    comboLine.setVisible(true);
    comboLine.addItem(gCfgNetdisk1Name);
    comboLine.addItem(gCfgNetdisk2Name);
  }
  return 0;
}
