#include "flow_common.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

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

namespace {

// One entry of the walk, deepest first. Nothing is opened, listed or re-moded through a link: a
// link or file is unlinked as it is, a folder goes once empty. A failure is ignored; an entry that
// stays keeps its folders.
int removeWalkedEntry(const char* path, const struct stat* /*status*/, int kind, struct FTW* /*where*/) {
  if (kind == FTW_DP || kind == FTW_DNR) {
    ::rmdir(path);
  } else {
    ::unlink(path);
  }
  return 0;  // on with the rest
}

// The folder's own name: a trailing "/" or "/." would resolve a link in its place, so those go.
// Nothing else is resolved by text: after a link, ".." leads where the system says, not the text.
QByteArray folderOwnName(const QString& folder) {
  QByteArray name = QFile::encodeName(folder);
  for (;;) {
    if (name.size() > 1 && name.endsWith('/')) {
      name.chop(1);
    } else if (name.size() > 2 && name.endsWith("/.")) {
      name.chop(2);
    } else {
      return name;
    }
  }
}

}  // namespace

void deleteFolderTree(const QString& folder) {
  if (folder.isEmpty()) return;
  const QByteArray name = folderOwnName(folder);
  struct stat status {};
  if (::lstat(name.constData(), &status) != 0) return;
  // A link in the folder's place (large downloads kept on another disk) is the user's: it goes,
  // what it leads to is never emptied.
  if (S_ISLNK(status.st_mode)) {
    ::unlink(name.constData());
    return;
  }
  if (!S_ISDIR(status.st_mode)) return;
  constexpr int kOpenFolders = 16;
  ::nftw(name.constData(), removeWalkedEntry, kOpenFolders, FTW_PHYS | FTW_DEPTH);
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
