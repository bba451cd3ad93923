#include "flow_common.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "dialogs.h"
#include "failure_log.h"
#include "flow_rules.h"
#include "flow_texts.h"
#include "main_window.h"
#include "process_control.h"
#include "seven_zip_library.h"
#include "seven_zip_resource.h"
#include "shell.h"

namespace qv::flow {

void showInfo(rg_ZhuChuangKou& window, const QString& text) { qv::ui::messageBox(&window, text, kCaptionInfo); }

void releaseSevenZip(rg_ZhuChuangKou& window) {
  window.extractor.close();
  sevenZipLibraryFree();
}

void deleteSevenZipFile() { QFile::remove(sevenZipLibraryPath()); }

void endRemovingSevenZip(rg_ZhuChuangKou& window) {
  releaseSevenZip(window);
  if (holdsSevenZipLibrary(sevenZipLibraryPath())) deleteSevenZipFile();
  endProgram();
}

void deleteFolderTree(const QString& folder) {
  if (folder.isEmpty()) return;
  // The folder's own name, not what a trailing "/" would make of a link: the folder itself.
  QString name = folder;
  while (name.size() > 1 && name.endsWith(u'/')) name.chop(1);
  // A link in the folder's place (large downloads kept on another disk) is the user's: it goes,
  // what it leads to is never emptied.
  if (QFileInfo(name).isSymLink()) {
    QFile::remove(name);
    return;
  }
  QDir(name).removeRecursively();  // links inside are removed, not followed
}

void openFolderForUser(const QString& folder) {
  const intptr_t result = openWithShell(folder);
  if (result <= 32)
    qCWarning(qvFailure).noquote() << "could not open the folder" << folder
                                   << QStringLiteral("(%1)").arg(shellOpenFailureText(result));
}

void endWithDownloadFailure(rg_ZhuChuangKou& window, const QString& reason, const QString& logDetail) {
  if (!logDetail.isEmpty())
    qCWarning(qvFailure).noquote() << "download failed:" << reason << QStringLiteral("(%1)").arg(logDetail);
  window.timerAria2.setInterval(0);
  window.timerHttp.setInterval(0);
  releaseSevenZip(window);
  showInfo(window, downloadFailureText(reason));
  deleteSevenZipFile();
  endProgram();
}

QString extractForInstall(rg_ZhuChuangKou& window, const QString& archivePath) {
  window.lblMessage.setText(kTextInstalling);
  window.lblMessage.setTextColor(kColorGreen);
  window.lblState.setText(kStateInstalling);
  window.timerExtract.setInterval(kRefreshIntervalMs);
  QString error;
  window.extractOk = window.extractor.extract(archivePath, QByteArray(), window.installDir, error);
  if (window.extractOk == 1) return QString();
  window.timerExtract.setInterval(0);
  qCWarning(qvFailure).noquote() << "extraction failed:" << error << QStringLiteral("(%1)").arg(archivePath);
  return error;
}

}  // namespace qv::flow
