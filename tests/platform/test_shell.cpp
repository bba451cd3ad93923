#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "complete_file.h"
#include "scoped_env.h"
#include "shell.h"
#include "test_lifeline.h"

namespace {

void writeFile(const QString& path, const QByteArray& bytes, bool executable = false) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  f.close();
  if (executable) QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

}  // namespace

TEST(DesktopFolder, FollowsTheXdgUserDirsAndEndsInSlash) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  ScopedEnv homeEnv("HOME", home.path().toStdString());
  ScopedEnv configEnv("XDG_CONFIG_HOME", (home.path() + "/.config").toStdString());

  // Without user-dirs.dirs the desktop is ~/Desktop.
  EXPECT_EQ(getDesktopFolder(), home.path() + "/Desktop/");

  QDir(home.path()).mkpath(".config");
  writeFile(home.path() + "/.config/user-dirs.dirs", QString::fromUtf8("XDG_DESKTOP_DIR=\"$HOME/桌面\"\n").toUtf8());
  EXPECT_EQ(getDesktopFolder(), home.path() + QString::fromUtf8("/桌面/"));
  // Asking where the desktop is makes nothing.
  EXPECT_FALSE(QDir(home.path() + "/Desktop").exists());
  EXPECT_FALSE(QDir(home.path() + QString::fromUtf8("/桌面")).exists());
}

// Asking makes nothing; making it works only inside an existing home folder.
TEST(DesktopFolder, MadeOnRequestOnlyInsideAnExistingHome) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString home = root.path() + "/home";
  ASSERT_TRUE(QDir().mkpath(home + "/.config"));
  const struct {
    const char* name;
    QString homeValue;
    QString userDirs;  // XDG_DESKTOP_DIR line, empty: none
    QString desktop;   // where the desktop lies
    bool made;
  } cases[] = {
      {"missing ~/Desktop", home, "", home + "/Desktop", true},
      {"user dirs inside home, two levels", home, "XDG_DESKTOP_DIR=\"$HOME/a/b\"\n", home + "/a/b", true},
      {"user dirs outside home", home, "XDG_DESKTOP_DIR=\"" + root.path() + "/outside\"\n", root.path() + "/outside",
       false},
      {"home that does not exist", root.path() + "/gone", "", root.path() + "/gone/Desktop", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv homeEnv("HOME", c.homeValue.toStdString());
    ScopedEnv configEnv("XDG_CONFIG_HOME", (home + "/.config").toStdString());
    QFile::remove(home + "/.config/user-dirs.dirs");
    if (!c.userDirs.isEmpty()) writeFile(home + "/.config/user-dirs.dirs", c.userDirs.toUtf8());
    EXPECT_EQ(getDesktopFolder(), c.desktop + "/");
    EXPECT_FALSE(QDir(c.desktop).exists()) << "made by asking";
    EXPECT_EQ(makeDesktopFolder(), c.made);
    EXPECT_EQ(QDir(c.desktop).exists(), c.made);
    EXPECT_TRUE(makeDesktopFolder() == c.made) << "a second call on an existing folder";
  }
}

// With HOME unset or empty the desktop location falls back to the file-system root; nothing
// is made there (a test run as root would otherwise leave /Desktop behind).
TEST(DesktopFolder, NothingMadeAtTheRootWithoutHome) {
  if (QDir("/Desktop").exists()) GTEST_SKIP() << "/Desktop exists on this machine";
  for (const char* value : {"", "/"}) {
    ScopedEnv homeEnv("HOME", value);
    ScopedEnv configEnv("XDG_CONFIG_HOME", "/nonexistent-config");
    getDesktopFolder();
    EXPECT_FALSE(makeDesktopFolder()) << "HOME=" << value;
    EXPECT_FALSE(QDir("/Desktop").exists()) << "HOME=" << value;
  }
  {
    ScopedEnv homeEnv("HOME", "x");
    unsetenv("HOME");
    getDesktopFolder();
    EXPECT_FALSE(makeDesktopFolder()) << "HOME unset";
    EXPECT_FALSE(QDir("/Desktop").exists()) << "HOME unset";
  }
}

// A stand-in xdg-open records what it is given (complete, in one rename): a real one would look
// for a file manager or browser, which a test machine does not have.
TEST(OpenWithShell, HandsTheAbsolutePathToXdgOpenAsOneArgument) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QDir(dir.path()).mkpath("bin");
  QDir(dir.path()).mkpath("-odd \"folder\"");
  const QString log = dir.filePath("xdg-open.log");
  writeFile(dir.filePath("bin/xdg-open"),
            "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$QV_XDG_LOG.part\"\nmv \"$QV_XDG_LOG.part\" \"$QV_XDG_LOG\"\n", true);
  ScopedEnv path("PATH", (dir.filePath("bin") + ":").toStdString() + std::getenv("PATH"));
  ScopedEnv logEnv("QV_XDG_LOG", log.toStdString());

  const QString oldCwd = QDir::currentPath();
  QDir::setCurrent(dir.path());
  const intptr_t result = openWithShell("-odd \"folder\"");
  QDir::setCurrent(oldCwd);
  EXPECT_GT(result, 32);
  EXPECT_EQ(readCompleteFile(log), QFile::encodeName(dir.filePath("-odd \"folder\"")) + '\0');

  QFile::remove(log);
  EXPECT_GT(openWithShell("https://example.invalid/a?b=1&c=2"), 32);
  EXPECT_EQ(readCompleteFile(log), QByteArray("https://example.invalid/a?b=1&c=2") + '\0');
}

TEST(OpenWithShell, ReportsMissingPathsAndAMissingOpener) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_EQ(openWithShell(dir.filePath("no such file")), kShellOpenNotFound);
  EXPECT_EQ(openWithShell(""), kShellOpenNotFound);
  ScopedEnv path("PATH", dir.path().toStdString());  // nothing to run in there
  EXPECT_EQ(openWithShell(dir.path()), kShellOpenFailed);
}

// The result says how the opener ended: its callers end the process right after and must know
// whether the folder opened. Stand-in openers on PATH record what they were given.
TEST(OpenWithShell, ResultFollowsTheOpenersEnd) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString target = dir.filePath("game folder");
  ASSERT_TRUE(QDir().mkpath(target));
  Lifeline lifeline(dir.filePath("release"));
  ASSERT_TRUE(lifeline.ok());
  // Every stand-in lets go of the test's output and records its argument first. It finds its own
  // commands (mv) in the system folders; the PATH it is found on has only its own folder, so a
  // missing stand-in is not replaced by the real xdg-open.
  const QByteArray head =
      "#!/bin/sh\nexec >/dev/null 2>&1\nPATH=/usr/bin:/bin\n"
      "printf '%s' \"$1\" > \"$QV_XDG_LOG.part\"\nmv \"$QV_XDG_LOG.part\" \"$QV_XDG_LOG\"\n";
  const struct {
    const char* name;
    QByteArray script;  // empty: no xdg-open on PATH
    bool executable;
    intptr_t expected;
  } cases[] = {
      {"opens", head + "exit 0\n", true, kShellOpenStarted},
      {"no method available", head + "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n", true,
       kShellOpenNoHandler},
      {"says the file is missing", head + "exit 2\n", true, kShellOpenNotFound},
      {"killed", head + "kill -KILL $$\n", true, kShellOpenNoHandler},
      // A file manager held in the foreground: still running after the wait counts as opened.
      {"still running", head + Lifeline::awaitLines("\"$QV_RELEASE\"", "line") + "exit 1\n", true,
       kShellOpenStarted},
      {"missing", "", true, kShellOpenFailed},
      {"not executable", "#!/bin/sh\nexit 0\n", false, kShellOpenFailed},
  };
  ScopedEnv releaseEnv("QV_RELEASE", lifeline.path().toStdString());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString bin = dir.filePath(QString("bin%1").arg(++n));
    ASSERT_TRUE(QDir().mkpath(bin));
    if (!c.script.isEmpty()) writeFile(bin + "/xdg-open", c.script, c.executable);
    const QString log = dir.filePath(QString("opened%1").arg(n));
    ScopedEnv logEnv("QV_XDG_LOG", log.toStdString());
    ScopedEnv path("PATH", bin.toStdString());
    const intptr_t result = openWithShell(target);
    EXPECT_EQ(result, c.expected);
    if (c.executable && !c.script.isEmpty()) {
      EXPECT_EQ(readCompleteFile(log), QFile::encodeName(target));
    }
    if (QByteArray(c.name) == "still running") {
      EXPECT_TRUE(lifeline.release("go")) << "the stand-in did not run on";
    }
  }
}

// Sets the process-wide handling of SIGCHLD for the length of a test and puts the old one back.
class ChildSignalHandling {
 public:
  explicit ChildSignalHandling(void (*handler)(int)) {
    struct sigaction wanted {};
    wanted.sa_handler = handler;
    sigemptyset(&wanted.sa_mask);
    ok_ = sigaction(SIGCHLD, &wanted, &old_) == 0;
  }
  ~ChildSignalHandling() {
    if (ok_) sigaction(SIGCHLD, &old_, nullptr);
  }
  ChildSignalHandling(const ChildSignalHandling&) = delete;
  ChildSignalHandling& operator=(const ChildSignalHandling&) = delete;
  bool ok() const { return ok_; }

 private:
  struct sigaction old_ {};
  bool ok_ = false;
};

void (*currentChildHandler())(int) {
  struct sigaction current {};
  sigaction(SIGCHLD, nullptr, &current);
  return current.sa_handler;
}

// While an aria2 session lives, SIGCHLD is ignored process-wide: ended children vanish with their
// exit status, and the children of other threads (aria2's hook commands) count on the kernel to
// reap them. The opener's verdict still counts, and the handling stays as it is during the whole
// call: a child of another thread that ends while the opener runs is reaped, not left a zombie.
TEST(OpenWithShell, VerdictKeptWhileEndedChildrenAreIgnored) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The stand-in says that it runs, then ends with the code the test hands it through its lifeline.
  writeFile(dir.filePath("xdg-open"),
            "#!/bin/sh\nexec >/dev/null 2>&1\nPATH=/usr/bin:/bin\n"
            "echo running > \"$QV_RUNNING.part\"\nmv \"$QV_RUNNING.part\" \"$QV_RUNNING\"\n" +
                Lifeline::awaitLines("\"$QV_RELEASE\"", "code") + "exit $code\n",
            true);
  ScopedEnv path("PATH", dir.path().toStdString());
  const struct {
    const char* name;
    const char* exitCode;  // null: still running when the wait is over
    intptr_t expected;
  } cases[] = {
      {"opens", "0", kShellOpenStarted},
      {"says the file is missing", "2", kShellOpenNotFound},
      {"no method available", "3", kShellOpenNoHandler},
      {"the tool failed", "4", kShellOpenNoHandler},
      {"keeps running past the wait", nullptr, kShellOpenStarted},
  };
  const ChildSignalHandling ignored(SIG_IGN);
  ASSERT_TRUE(ignored.ok());
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString running = dir.filePath(QString("running%1").arg(++n));
    Lifeline lifeline(dir.filePath(QString("release%1").arg(n)));
    ASSERT_TRUE(lifeline.ok());
    ScopedEnv runningEnv("QV_RUNNING", running.toStdString());
    ScopedEnv releaseEnv("QV_RELEASE", lifeline.path().toStdString());

    bool openerSeen = false;
    void (*handlerDuringCall)(int) = nullptr;
    bool otherChildReaped = false;
    bool released = false;
    // Another thread of the process, while the opener runs and openWithShell waits for it.
    std::thread other([&] {
      openerSeen = readCompleteFile(running) == "running\n";
      if (!openerSeen) return;
      handlerDuringCall = currentChildHandler();
      const pid_t child = fork();
      if (child == 0) _exit(0);
      // Reaped by the kernel: waitpid finds no such child once it has ended.
      otherChildReaped = child > 0 && waitpid(child, nullptr, 0) < 0 && errno == ECHILD;
      if (c.exitCode) released = lifeline.release(c.exitCode);
    });
    const intptr_t result = openWithShell(dir.path());
    other.join();
    if (!c.exitCode) released = lifeline.release("0");  // it ran on past the wait; let it end

    EXPECT_EQ(result, c.expected);
    ASSERT_TRUE(openerSeen) << "the stand-in did not run";
    EXPECT_EQ(handlerDuringCall, SIG_IGN) << "SIGCHLD handling changed while the opener ran";
    EXPECT_TRUE(otherChildReaped) << "a child of another thread was left a zombie";
    EXPECT_TRUE(released) << "the stand-in did not take its exit code";
    EXPECT_EQ(currentChildHandler(), SIG_IGN);
  }
}
