#include "shell.h"

#include <sys/wait.h>

#include <csignal>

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

QString desktopLocation() { return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation); }

// The aria2 library ignores SIGCHLD while its session lives: the kernel then reaps every ended
// child at once and its exit status is lost. For the length of the opener's wait, ended children
// are kept for waitpid again; the old handling is put back afterwards.
class ChildStatusKept {
 public:
  ChildStatusKept() {
    struct sigaction current {};
    if (sigaction(SIGCHLD, nullptr, &current) != 0) return;
    if (current.sa_handler != SIG_IGN && (current.sa_flags & SA_NOCLDWAIT) == 0) return;
    struct sigaction keep = current;
    if (keep.sa_handler == SIG_IGN) keep.sa_handler = SIG_DFL;
    keep.sa_flags &= ~SA_NOCLDWAIT;
    if (sigaction(SIGCHLD, &keep, nullptr) != 0) return;
    old_ = current;
    changed_ = true;
  }
  ~ChildStatusKept() {
    if (changed_) sigaction(SIGCHLD, &old_, nullptr);
  }
  ChildStatusKept(const ChildStatusKept&) = delete;
  ChildStatusKept& operator=(const ChildStatusKept&) = delete;

 private:
  struct sigaction old_ {};
  bool changed_ = false;
};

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
  const ChildStatusKept keptStatus;
  const pid_t pid = qv::spawnChild(request);
  if (pid <= 0) return kShellOpenFailed;
  int status = 0;
  if (qv::waitChildFor(pid, kShellOpenWaitMs, &status)) return resultOfOpenerExit(status);
  qv::reapInBackground(pid);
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
