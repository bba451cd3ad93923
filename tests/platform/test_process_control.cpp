#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "process_control.h"

extern char** environ;

namespace {

// A child the test starts itself, killed and reaped whatever happens to the test.
class OwnChild {
 public:
  explicit OwnChild(const QString& program, const char* argument) {
    const QByteArray path = QFile::encodeName(program);
    char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(argument), nullptr};
    if (posix_spawn(&pid_, path.constData(), nullptr, nullptr, argv, environ) != 0) pid_ = -1;
  }
  ~OwnChild() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  OwnChild(const OwnChild&) = delete;
  OwnChild& operator=(const OwnChild&) = delete;
  pid_t pid() const { return pid_; }
  // Waits at most 5 s for the end; the status, or -1 when it did not end.
  int waitEnd() {
    for (int i = 0; i < 500; ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return status;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

QString copyOfSleep(const QTemporaryDir& dir, const QString& name) {
  const QString path = dir.filePath(name);
  return QFile::copy(QStringLiteral("/bin/sleep"), path) ? path : QString();
}

QString readTrimmed(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

bool waitForFile(const QString& path) {
  for (int i = 0; i < 500 && !QFile::exists(path); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return QFile::exists(path);
}

}  // namespace

TEST(LaunchProgram, MissingPathReturnsZeroWithoutWaiting) {
  QElapsedTimer clock;
  clock.start();
  EXPECT_EQ(launchProgram("/no/such/folder/game.bin", "", ""), 0);
  EXPECT_EQ(launchProgram("", "", ""), 0);
  EXPECT_LT(clock.elapsed(), 1000);  // the 1000 ms wait is only for a started process
}

TEST(LaunchProgram, StartsInTheGivenOrTheProgramsOwnFolder) {
  QTemporaryDir dir(QDir::tempPath() + "/qv launch XXXXXX");
  ASSERT_TRUE(dir.isValid());
  QDir(dir.path()).mkdir("work dir");
  const QString script = dir.filePath("report folder.sh");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\npwd > \"$1\"\n");
  }
  QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);

  const QString oldCwd = QDir::currentPath();
  QDir::setCurrent(QDir::tempPath());
  const struct { QString program, folder, want; } cases[] = {
      {script, dir.filePath("work dir"), dir.filePath("work dir")},
      {script, "", dir.path()},
      {QDir::temp().relativeFilePath(script), "", dir.path()},  // relative to the caller's folder
  };
  for (const auto& c : cases) {
    const QString marker = dir.filePath("marker " + QString::number(&c - cases));
    EXPECT_GT(launchProgram(c.program, "\"" + marker + "\"", c.folder), 0) << c.program.toStdString();
    EXPECT_TRUE(waitForFile(marker));
    EXPECT_EQ(readTrimmed(marker), c.want);
  }
  QDir::setCurrent(oldCwd);
}

TEST(LaunchProgram, ReturnsTheIdOfAProgramThatKeepsRunning) {
  const int32_t pid = launchProgram("/bin/sleep", "30", "");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), 0);  // still running after the bounded wait
  kill(pid, SIGKILL);
}

TEST(ProcessByName, FindsAndKillsAChildByItsExecutableName) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString exe = copyOfSleep(dir, "QvProbeGame.bin");
  ASSERT_FALSE(exe.isEmpty());
  OwnChild child(exe, "30");
  ASSERT_GT(child.pid(), 0);

  EXPECT_EQ(findProcessIdByName("qvprobegame.bin"), child.pid());
  EXPECT_EQ(findProcessIdByName("QVPROBEGAME.BIN"), child.pid());
  EXPECT_EQ(findProcessIdByName("QvProbeGame"), 0);  // the whole file name must match
  EXPECT_EQ(killProcessByName("no-such-program.bin"), 0);

  EXPECT_EQ(killProcessByName("QVPROBEGAME.bin"), 1);
  const int status = child.waitEnd();
  ASSERT_NE(status, -1);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(findProcessIdByName("qvprobegame.bin"), 0);
}

TEST(ProcessByName, ComparesLettersOutsideAsciiExactly) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString exe = copyOfSleep(dir, QString::fromUtf8("Spiel-Ä.bin"));
  ASSERT_FALSE(exe.isEmpty());
  OwnChild child(exe, "30");
  ASSERT_GT(child.pid(), 0);
  EXPECT_EQ(findProcessIdByName(QString::fromUtf8("SPIEL-Ä.BIN")), child.pid());
  EXPECT_EQ(findProcessIdByName(QString::fromUtf8("spiel-ä.bin")), 0);
}

TEST(EndProgramDeathTest, EndsAtOnceWithoutExitRoutines) {
  EXPECT_EXIT(
      {
        std::atexit([] { std::fputs("exit routine ran", stderr); });
        endProgram();
      },
      ::testing::ExitedWithCode(0), ::testing::Not(::testing::HasSubstr("exit routine ran")));
}
