#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "complete_file.h"
#include "shortcut.h"

namespace {

// exitCode stays -1 when the tool ran past its time limit or did not exit normally, so either case
// fails an exit-code check.
struct ToolRun {
  int exitCode = -1;
  QString output;
};

ToolRun runTool(const QString& program, const QStringList& args) {
  QProcess p;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // Keep the launch local: no session bus or display to hand the start to.
  env.remove("DBUS_SESSION_BUS_ADDRESS");
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  p.setProcessEnvironment(env);
  // Merged channels let the output printed on a failure include the tool's error messages.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(program, args);
  // A hung tool is killed and given two more seconds to be reaped; the empty ToolRun then fails
  // the test instead of stalling it.
  if (!p.waitForFinished(20000)) {
    p.kill();
    p.waitForFinished(2000);
    return {};
  }
  // A tool ended by a signal reports -1 rather than an exit code that means nothing.
  return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

bool makeScript(const QString& path, const QByteArray& body) {
  // Every folder above the script is made first, since the cases put targets in folders that do
  // not exist yet.
  if (!QDir().mkpath(path.left(path.lastIndexOf('/')))) return false;
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  f.write(body);
  f.close();
  return QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
}

}  // namespace

TEST(CreateShortcut, WritesAValidExecutableLauncher) {
  ASSERT_STRNE(QV_DESKTOP_FILE_VALIDATE, "") << "desktop-file-validate is missing (desktop-file-utils)";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // Quotes, a backslash, a shell variable, backticks, percent signs, non-ASCII text, parentheses
  // and a semicolon all have to survive the launcher's quoting.
  const QString hard = dir.filePath(QString::fromUtf8("My \"Games\" it's\\ $HOME `x` 100%/游戏 (new);.bin"));
  // want is the launcher's expected name: ".lnk" in any letter case becomes ".desktop", an
  // existing ".desktop" is kept, and a name with no extension gets ".desktop" added. A description
  // that starts with a tab or holds a newline must still validate.
  const struct { QString target, link, description, args, want; } cases[] = {
      {hard, dir.filePath("Game One.lnk"), "TandorDownloader", "", "Game One.desktop"},
      {hard, dir.filePath("Game Two.LNK"), "", "--level \"two words\" 50%", "Game Two.desktop"},
      {dir.filePath("plain.bin"), dir.filePath("three.desktop"), "\tstarts with a tab", "", "three.desktop"},
      {dir.filePath("plain.bin"), dir.filePath("four"), "line1\nline2", "", "four.desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want.toStdString());
    ASSERT_TRUE(createShortcut(c.target, c.link, "", c.description, c.args, ""));
    const QString written = dir.filePath(c.want);
    ASSERT_TRUE(QFile::exists(written));
    EXPECT_TRUE(QFile::permissions(written) & QFileDevice::ExeOwner);
    const ToolRun check = runTool(QV_DESKTOP_FILE_VALIDATE, {written});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
  }
}

TEST(CreateShortcut, FailsWhenTheFolderIsMissing) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  EXPECT_FALSE(createShortcut("/bin/true", dir.filePath("missing/x.lnk"), "", "", "", ""));
}

// GLib's launcher reads Exec, Path and the quoting independently of this code. It looks the
// program up before it undoes the "%%" of the desktop-entry rules, so a target holding "%"
// (and "=", which "env" would take for a variable) is a case of its own.
TEST(CreateShortcut, ExecStartsTheTargetInItsFolderWithItsArguments) {
  ASSERT_STRNE(QV_GIO, "") << "gio is missing (libglib2.0-bin)";
  ASSERT_STRNE(QV_DESKTOP_FILE_VALIDATE, "") << "desktop-file-validate is missing (desktop-file-utils)";
  const struct {
    QString folder, file;
  } cases[] = {
      {QString::fromUtf8("My \"Games\" it's\\ $HOME `x` (new)"), QString::fromUtf8("游戏 start;.sh")},
      {QString::fromUtf8("100% done %f %%u"), QString::fromUtf8("游戏 start;%.sh")},
      {QString::fromUtf8("a=b 50%"), QString::fromUtf8("run=1.sh")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE((c.folder + "/" + c.file).toStdString());
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(c.folder);
    const QString target = folder + "/" + c.file;
    const QString marker = dir.filePath("started");
    ASSERT_TRUE(makeScript(target, "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$QV_MARKER.part\"\n"
                                   "mv \"$QV_MARKER.part\" \"$QV_MARKER\"\n"));
    // The marker path reaches the script through the environment, which runTool copies from this
    // process and gio hands on to the target.
    qputenv("QV_MARKER", QFile::encodeName(marker));

    ASSERT_TRUE(createShortcut(target, dir.filePath("Game.lnk"), "", "TandorDownloader",
                               "--level \"two words\" $HOME 5%", ""));
    const ToolRun check = runTool(QV_DESKTOP_FILE_VALIDATE, {dir.filePath("Game.desktop")});
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    const ToolRun launch = runTool(QV_GIO, {"launch", dir.filePath("Game.desktop")});
    EXPECT_EQ(launch.exitCode, 0) << launch.output.toStdString();
    // The target runs in its own folder, and its four arguments arrive as written: the quoted pair
    // stays one argument, $HOME is not expanded and 5% is not touched.
    EXPECT_EQ(QString::fromUtf8(readCompleteFile(marker)), folder + "\n[--level]\n[two words]\n[$HOME]\n[5%]\n");
    qunsetenv("QV_MARKER");
  }
}

// A link under the launcher's name (to a user's file, or leading nowhere) is replaced: its target
// is never written, re-moded or created.
TEST(CreateShortcut, ReplacesALinkUnderItsNameWithoutTouchingItsTarget) {
  const struct {
    const char* label;
    bool targetExists;
  } cases[] = {{"link to a user's file", true}, {"dangling link", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QDir(dir.path()).mkpath("Desktop"));
    const QString userFile = dir.filePath("notes.txt");
    const QByteArray userBytes = "the user's notes\n";
    if (c.targetExists) {
      QFile f(userFile);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      ASSERT_EQ(f.write(userBytes), userBytes.size());
      f.close();
      ASSERT_TRUE(QFile::setPermissions(userFile, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    // Recorded before the link is made; it is compared only when the user's file exists.
    const QFileDevice::Permissions userMode = QFile::permissions(userFile);
    const QString launcher = dir.filePath("Desktop/Quorval.desktop");
    // The launcher's name is taken by a symbolic link before the call; in the dangling case it
    // points at a file that was never made.
    ASSERT_TRUE(QFile::link(userFile, launcher));

    ASSERT_TRUE(createShortcut("/bin/true", dir.filePath("Desktop/Quorval.lnk"), "", "TandorDownloader", "", ""));
    const QFileInfo written(launcher);
    EXPECT_FALSE(written.isSymLink());
    EXPECT_TRUE(written.isFile());
    EXPECT_TRUE(written.permissions() & QFileDevice::ExeOwner);
    EXPECT_TRUE(readCompleteFile(launcher).startsWith("[Desktop Entry]\n"));
    if (c.targetExists) {
      EXPECT_EQ(readCompleteFile(userFile), userBytes);
      EXPECT_EQ(QFile::permissions(userFile), userMode);
    } else {
      EXPECT_FALSE(QFileInfo::exists(userFile)) << "the link's target was created";
    }
  }
}
