#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "standard_descriptors.h"

namespace {

// What a child found after closing `closed` and calling the function: one letter per standard
// descriptor, "r"/"w" for /dev/null open read-only/write-only, "k" for the pipe it had before
// (kept as it was), "x" for anything else. Runs in a forked child, which reports through a pipe.
std::string afterClosing(const std::vector<int>& closed) {
  int report[2];
  if (pipe(report) != 0) return "no pipe";
  int kept[2];
  if (pipe(kept) != 0) return "no pipe";
  const pid_t child = fork();
  if (child < 0) return "no fork";
  if (child == 0) {
    // The report pipe must not sit on a standard descriptor, and every standard descriptor left
    // open is the recognisable write end of `kept`.
    const int out = fcntl(report[1], F_DUPFD_CLOEXEC, 10);
    for (int fd = 0; fd <= 2; ++fd) dup2(kept[1], fd);
    for (int fd : closed) close(fd);
    qv::openClosedStandardDescriptors();
    struct stat keptPipe {};
    fstat(kept[0], &keptPipe);
    char found[3];
    for (int fd = 0; fd <= 2; ++fd) {
      struct stat st {};
      struct stat null {};
      const int flags = fcntl(fd, F_GETFL);
      if (fstat(fd, &st) != 0 || flags == -1) found[fd] = 'x';
      else if (S_ISFIFO(st.st_mode) && st.st_ino == keptPipe.st_ino && (flags & O_ACCMODE) == O_WRONLY) found[fd] = 'k';
      else if (stat("/dev/null", &null) == 0 && st.st_rdev == null.st_rdev && S_ISCHR(st.st_mode))
        found[fd] = (flags & O_ACCMODE) == O_RDONLY ? 'r' : (flags & O_ACCMODE) == O_WRONLY ? 'w' : 'x';
      else found[fd] = 'x';
    }
    _exit(write(out, found, sizeof found) == sizeof found ? 0 : 1);
  }
  close(report[1]);
  close(kept[0]);
  close(kept[1]);
  char buffer[3];
  const ssize_t n = read(report[0], buffer, sizeof buffer);
  close(report[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return n == sizeof buffer ? std::string(buffer, sizeof buffer) : "no report";
}

}  // namespace

TEST(StandardDescriptors, ClosedOnesGoToDevNullOpenOnesStay) {
  const struct {
    std::vector<int> closed;
    const char* want;
  } cases[] = {
      {{}, "kkk"},
      {{2}, "kkw"},
      {{1, 2}, "kww"},
      {{0, 2}, "rkw"},
      {{0, 1, 2}, "rww"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.closed));
    EXPECT_EQ(afterClosing(c.closed), c.want);
  }
}
