#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include "child_verdict.h"
#include "complete_file.h"
#include "test_lifeline.h"

namespace {

namespace fs = std::filesystem;

std::string linkTarget(const fs::path& path) {
  std::error_code error;
  const fs::path target = fs::read_symlink(path, error);
  return error ? std::string() : target.string();
}

bool waitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Live children of this process that run its own executable: the helper between it and a program
// never execs.
std::vector<pid_t> helpers() {
  const std::string self = linkTarget("/proc/self/exe");
  std::vector<pid_t> found;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos || nameEnd + 2 > line.size()) continue;
    std::istringstream rest(line.substr(nameEnd + 2));
    char state = 0;
    pid_t parent = 0;
    if (!(rest >> state >> parent) || parent != getpid()) continue;
    // A zombie has no executable any more.
    if (linkTarget(entry.path() / "exe") == self) found.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return found;
}

// "fd -> target" for every descriptor the process holds.
std::vector<std::string> descriptors(pid_t pid) {
  std::vector<std::string> held;
  std::error_code error;
  for (const fs::directory_entry& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error))
    held.push_back(entry.path().filename().string() + " -> " + linkTarget(entry.path()));
  return held;
}

int accessMode(pid_t pid, const std::string& fd) {
  std::ifstream info("/proc/" + std::to_string(pid) + "/fdinfo/" + fd);
  std::string key;
  std::string value;
  while (info >> key >> value) {
    if (key == "flags:") return static_cast<int>(std::stol(value, nullptr, 8)) & O_ACCMODE;
  }
  return -1;
}

std::string joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += item + "; ";
  return text;
}

// A program that records its process id once it runs, then ends with the code it is handed
// through its lifeline, or at once when the test is gone.
class StandIn {
 public:
  explicit StandIn(const QTemporaryDir& dir)
      : program_(dir.filePath("stand-in")), ran_(dir.filePath("ran")), lifeline_(dir.filePath("release")) {
    QFile script(program_);
    ok_ = lifeline_.ok() && script.open(QIODevice::WriteOnly) &&
          script.write("#!/bin/sh\nexec >/dev/null 2>&1\nPATH=/usr/bin:/bin\n"
                       "echo $$ > \"$1.part\"\nmv \"$1.part\" \"$1\"\n" +
                       Lifeline::awaitLines("\"$2\"", "code") + "exit $code\n") > 0 &&
          script.setPermissions(script.permissions() | QFileDevice::ExeOwner);
  }

  bool ok() const { return ok_; }

  qv::SpawnRequest request() const {
    qv::SpawnRequest r;
    r.program = program_;
    r.arguments = {ran_, lifeline_.path()};
    r.stdinFromDevNull = true;
    return r;
  }

  // Its process id once it runs, 0 when it did not start.
  pid_t waitRunning() const { return readCompleteFile(ran_).trimmed().toInt(); }

  // Hands it its exit code; false when it was not there to take it.
  bool release(const char* code) { return lifeline_.release(code); }

 private:
  QString program_;
  QString ran_;
  Lifeline lifeline_;  // closed on the way out, which ends the program whatever the test did
  bool ok_ = false;
};

}  // namespace

// The helper is a copy of the whole process that never execs: what it holds of the process (the X
// connection, sockets, files) would outlive the process. It holds only its end of the report pipe.
TEST(SpawnAndAwaitEnd, HelperHoldsOnlyTheWriteEndOfItsReportPipe) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  QTemporaryFile held;  // a file of the process's own
  ASSERT_TRUE(held.open());
  qv::ChildVerdict verdict;
  std::jthread waiter;
  StandIn standIn(dir);  // ended before the waiter is joined
  ASSERT_TRUE(standIn.ok());
  waiter = std::jthread([&verdict, request = standIn.request()] { verdict = qv::spawnAndAwaitEnd(request, 60000); });

  ASSERT_GT(standIn.waitRunning(), 0) << "the program did not start";
  const std::vector<pid_t> found = helpers();
  ASSERT_EQ(found.size(), 1u);
  const pid_t helper = found[0];
  waitFor([&] { return descriptors(helper).size() == 1; }, 5000);
  const std::vector<std::string> kept = descriptors(helper);
  ASSERT_EQ(kept.size(), 1u) << "the helper holds " << joined(kept);
  EXPECT_NE(kept[0].find(" -> pipe:"), std::string::npos) << kept[0];
  EXPECT_EQ(accessMode(helper, kept[0].substr(0, kept[0].find(' '))), O_WRONLY) << "not the write end: " << kept[0];

  ASSERT_TRUE(standIn.release("5"));
  waiter.join();
  EXPECT_EQ(verdict.kind, qv::ChildVerdict::Kind::Ended);
  EXPECT_TRUE(WIFEXITED(verdict.status) && WEXITSTATUS(verdict.status) == 5) << verdict.status;
}

// Once the wait is over the caller no longer listens, and the helper goes at once (the caller may
// end right after); the program runs on without it.
TEST(SpawnAndAwaitEnd, HelperEndsWithTheWaitAndTheProgramRunsOn) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  StandIn standIn(dir);
  ASSERT_TRUE(standIn.ok());
  const qv::ChildVerdict verdict = qv::spawnAndAwaitEnd(standIn.request(), 100);
  EXPECT_EQ(verdict.kind, qv::ChildVerdict::Kind::StillRunning);
  ASSERT_GT(standIn.waitRunning(), 0) << "the program did not start";
  EXPECT_TRUE(waitFor([] { return helpers().empty(); }, 5000)) << "the helper still waits for the program";
  EXPECT_TRUE(standIn.release("0")) << "the program did not run on";
}
