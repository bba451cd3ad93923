#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "complete_file.h"
#include "scoped_env.h"
#include "shell.h"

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
  const QString folder = getDesktopFolder();
  EXPECT_EQ(folder, home.path() + QString::fromUtf8("/桌面/"));
  EXPECT_TRUE(QDir(folder).exists());  // made: the desktop folder always exists for the program
}

// The desktop folder is made only inside an existing home folder.
TEST(DesktopFolder, MadeOnlyInsideAnExistingHome) {
  QTemporaryDir root;
  ASSERT_TRUE(root.isValid());
  const QString home = root.path() + "/home";
  ASSERT_TRUE(QDir().mkpath(home + "/.config"));
  const struct {
    const char* name;
    QString homeValue;
    QString userDirs;  // XDG_DESKTOP_DIR line, empty: none
    QString expectedMade;
    QString notMade;
  } cases[] = {
      {"missing ~/Desktop", home, "", home + "/Desktop", ""},
      {"user dirs inside home, two levels", home, "XDG_DESKTOP_DIR=\"$HOME/a/b\"\n", home + "/a/b", ""},
      {"user dirs outside home", home, "XDG_DESKTOP_DIR=\"" + root.path() + "/outside\"\n", "",
       root.path() + "/outside"},
      {"home that does not exist", root.path() + "/gone", "", "", root.path() + "/gone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv homeEnv("HOME", c.homeValue.toStdString());
    ScopedEnv configEnv("XDG_CONFIG_HOME", (home + "/.config").toStdString());
    QFile::remove(home + "/.config/user-dirs.dirs");
    if (!c.userDirs.isEmpty()) writeFile(home + "/.config/user-dirs.dirs", c.userDirs.toUtf8());
    const QString folder = getDesktopFolder();
    EXPECT_TRUE(folder.endsWith('/')) << folder.toStdString();
    if (!c.expectedMade.isEmpty()) {
      EXPECT_EQ(folder, c.expectedMade + "/");
      EXPECT_TRUE(QDir(c.expectedMade).exists());
    }
    if (!c.notMade.isEmpty()) {
      EXPECT_FALSE(QDir(c.notMade).exists()) << c.notMade.toStdString();
    }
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
    EXPECT_FALSE(QDir("/Desktop").exists()) << "HOME=" << value;
  }
  {
    ScopedEnv homeEnv("HOME", "x");
    unsetenv("HOME");
    getDesktopFolder();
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
