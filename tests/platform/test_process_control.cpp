#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "extract_target.h"  // UniqueFd
#include "process_control.h"
#include "test_lifeline.h"

namespace {

// A child the test starts itself, killed and reaped whatever happens to the test: at the end of
// the test, or by the kernel when the test process dies first (an abort, a crash). It gets
// /dev/null for its standard descriptors, so it never holds the test's output. Made on the test's
// own thread: the kernel's signal follows the end of the thread that forked, not of the process.
class OwnChild {
 public:
  explicit OwnChild(const QString& program, const char* argument) {
    const QByteArray path = QFile::encodeName(program);
    char* argv[] = {const_cast<char*>(path.constData()), const_cast<char*>(argument), nullptr};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    // Closed by the child's exec: tests look it up by the name of its executable, which it has only
    // from then on. A failed start writes its errno here.
    qv::UniqueFd execReport(fds[0]);
    qv::UniqueFd execReportWrite(fds[1]);
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      // Between fork and exec only async-signal-safe calls: the process may have other threads.
      const int null = open("/dev/null", O_RDWR);
      if (prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent && null >= 0 && dup2(null, 0) == 0 &&
          dup2(null, 1) == 1 && dup2(null, 2) == 2) {
        close_range(3, ~0u, CLOSE_RANGE_CLOEXEC);
        execv(path.constData(), argv);
      }
      const int error = errno;
      while (write(fds[1], &error, sizeof error) < 0 && errno == EINTR) {
      }
      _exit(127);
    }
    execReportWrite.reset();
    if (pid_ < 0) return;
    int error = 0;
    ssize_t n = 0;
    while ((n = read(execReport.get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (n != 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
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

// The program records its id and waits on its lifeline: it runs past launchProgram's bounded
// wait, and ends with the test whatever happens to the test.
TEST(LaunchProgram, ReturnsTheIdOfAProgramThatKeepsRunning) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  Lifeline lifeline(dir.filePath("release"));
  ASSERT_TRUE(lifeline.ok());
  const QString script = dir.filePath("keeps running.sh");
  {
    QFile f(script);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("#!/bin/sh\nexec >/dev/null 2>&1\nPATH=/usr/bin:/bin\n"
            "echo $$ > \"$1.part\"\nmv \"$1.part\" \"$1\"\n" +
            Lifeline::awaitLines("\"$2\"", "line") + "exit 0\n");
  }
  QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
  const QString ran = dir.filePath("ran");

  const int32_t pid = launchProgram(script, "\"" + ran + "\" \"" + lifeline.path() + "\"", "");
  ASSERT_GT(pid, 0);
  EXPECT_EQ(kill(pid, 0), 0);  // still running after the bounded wait
  EXPECT_EQ(readCompleteFile(ran).trimmed().toInt(), pid) << "not the id of the program";
  EXPECT_TRUE(lifeline.release("end")) << "the program did not run on";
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
