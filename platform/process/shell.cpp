#include "shell.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include "child_spawn.h"

namespace {

// "scheme:..." with a scheme of two letters or more (one letter would be a drive, not a link).
bool looksLikeUrl(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme().size() > 1;
}

// The desktop folder always exists where the program comes from; here it may be missing (a
// fresh account, a minimal system). It is made only inside an existing home folder, never
// anywhere else (with HOME unset the desktop location would lie at the file-system root).
void makeDesktopFolderUnderHome(const QString& folder) {
  if (QFileInfo(folder).isDir()) return;
  const QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty() || !QDir::isAbsolutePath(home)) return;
  const QFileInfo homeInfo(home);
  const QString realHome = homeInfo.canonicalFilePath();
  if (!homeInfo.isDir() || realHome.isEmpty() || realHome == QLatin1String("/")) return;
  const QString cleanHome = QDir::cleanPath(home);
  const QString cleanFolder = QDir::cleanPath(folder);
  if (!cleanFolder.startsWith(cleanHome + u'/')) return;
  QDir().mkpath(cleanFolder);
}

}  // namespace

intptr_t openWithShell(const QString& path) {
  if (path.isEmpty()) return kShellOpenNotFound;
  QString target = path;
  const QFileInfo info(path);
  if (info.exists()) {
    // An absolute path never starts with "-", so xdg-open cannot take it for an option.
    target = info.absoluteFilePath();
  } else if (!looksLikeUrl(path)) {
    return kShellOpenNotFound;
  }
  qv::SpawnRequest request;
  request.program = QStringLiteral("xdg-open");
  request.arguments = {target};
  request.searchPath = true;
  request.stdinFromDevNull = true;
  const pid_t pid = qv::spawnChild(request);
  if (pid <= 0) return kShellOpenFailed;
  qv::reapInBackground(pid);
  return kShellOpenStarted;
}

QString getDesktopFolder() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (folder.isEmpty()) return {};
  makeDesktopFolderUnderHome(folder);
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}
