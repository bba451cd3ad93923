#include "shell.h"

#include <sys/wait.h>

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

#include "child_verdict.h"

namespace {

// "scheme:..." with a scheme of two letters or more (one letter would be a drive, not a link).
bool looksLikeUrl(const QString& text) {
  const QUrl url(text, QUrl::StrictMode);
  return url.isValid() && url.scheme().size() > 1;
}

QString desktopLocation() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

// xdg-open's exit codes: 0 done, 2 a file it was given does not exist, others a failure
// (1 bad arguments, 3 no tool for the job, 4 the tool failed).
intptr_t resultOfOpenerExit(int status) {
  if (!WIFEXITED(status)) return kShellOpenNoHandler;
  switch (WEXITSTATUS(status)) {
    case 0:
      return kShellOpenStarted;
    case 2:
      return kShellOpenNotFound;
    default:
      return kShellOpenNoHandler;
  }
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
  // The verdict comes through an intermediate child: the aria2 session ignores SIGCHLD, which
  // loses the exit status of a child waited for here, and that handling is the whole process's.
  const qv::ChildVerdict verdict = qv::spawnAndAwaitEnd(request, kShellOpenWaitMs);
  switch (verdict.kind) {
    case qv::ChildVerdict::Kind::NotStarted:
      return kShellOpenFailed;
    case qv::ChildVerdict::Kind::Ended:
      return resultOfOpenerExit(verdict.status);
    case qv::ChildVerdict::Kind::StillRunning:
      break;
  }
  return kShellOpenStarted;
}

QString shellOpenFailureText(intptr_t result) {
  switch (result) {
    case kShellOpenFailed:
      return QStringLiteral("xdg-open could not be started");
    case kShellOpenNotFound:
      return QStringLiteral("not found");
    default:
      return QStringLiteral("xdg-open ended with an error");
  }
}

QString getDesktopFolder() {
  QString folder = desktopLocation();
  if (folder.isEmpty()) return {};
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

// The desktop folder always exists where the program comes from; here it may be missing (a
// fresh account, a minimal system). With HOME unset the desktop location would lie at the
// file-system root, so it is made only below an existing home folder.
bool makeDesktopFolder() {
  const QString folder = desktopLocation();
  if (folder.isEmpty()) return false;
  if (QFileInfo(folder).isDir()) return true;
  const QString home = qEnvironmentVariable("HOME");
  if (home.isEmpty() || !QDir::isAbsolutePath(home)) return false;
  const QFileInfo homeInfo(home);
  const QString realHome = homeInfo.canonicalFilePath();
  if (!homeInfo.isDir() || realHome.isEmpty() || realHome == QLatin1String("/")) return false;
  const QString cleanHome = QDir::cleanPath(home);
  const QString cleanFolder = QDir::cleanPath(folder);
  if (!cleanFolder.startsWith(cleanHome + u'/')) return false;
  return QDir().mkpath(cleanFolder);
}
