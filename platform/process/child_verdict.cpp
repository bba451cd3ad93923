#include "child_verdict.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <vector>

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

extern char** environ;

namespace qv {

namespace {

// The one record the intermediate child writes; far below PIPE_BUF, so it arrives whole.
struct Report {
  int kind = 0;  // a ChildVerdict::Kind
  int value = 0;
};

// Everything the forked children need, made before the fork: a child of a multithreaded process
// may only make async-signal-safe calls (no allocation, no Qt).
struct Prepared {
  QByteArray program;  // absolute: execve does no PATH search
  std::vector<QByteArray> storage;
  std::vector<char*> argv;
  QByteArray folder;
  bool stdinFromDevNull = false;
  int stdoutFd = -1;
  unsigned descriptorLimit = 0;
};

class Pipe {
 public:
  Pipe() { ok_ = pipe2(fds_, O_CLOEXEC) == 0; }
  ~Pipe() {
    closeRead();
    closeWrite();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return ok_; }
  int readEnd() const { return fds_[0]; }
  int writeEnd() const { return fds_[1]; }
  void closeRead() { closeEnd(0); }
  void closeWrite() { closeEnd(1); }

 private:
  void closeEnd(int i) {
    if (fds_[i] >= 0) close(fds_[i]);
    fds_[i] = -1;
  }
  int fds_[2] = {-1, -1};
  bool ok_ = false;
};

// Blocks every signal of the calling thread for the length of the fork, so that no handler of the
// program runs in the child before the child has put the defaults back.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t old_{};
};

unsigned descriptorLimit() {
  constexpr unsigned kMost = 1u << 20;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > kMost) return kMost;
  return static_cast<unsigned>(limit.rlim_cur);
}

QString programPath(const SpawnRequest& request) {
  if (request.searchPath && !request.program.contains(u'/')) return QStandardPaths::findExecutable(request.program);
  return QFileInfo(request.program).absoluteFilePath();
}

// --- run in the forked children only: async-signal-safe calls ---

void report(int fd, ChildVerdict::Kind kind, int value) {
  const Report r{static_cast<int>(kind), value};
  while (write(fd, &r, sizeof r) < 0 && errno == EINTR) {
  }
}

// keepIgnored: signals the process ignores stay ignored (SIGCHLD never: waitpid must see the end).
void defaultSignalHandling(bool keepIgnored, const sigset_t& mask) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current {};
    if (sigaction(sig, nullptr, &current) != 0) continue;
    if (keepIgnored && sig != SIGCHLD && current.sa_handler == SIG_IGN) continue;
    sigaction(sig, &byDefault, nullptr);
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

// close_range needs Linux 5.9 and may be filtered in a container; the loop is the fallback.
void closeDescriptors(unsigned first, unsigned last, unsigned limit) {
  if (first > last) return;
  if (close_range(first, last, 0) == 0) return;
  for (unsigned fd = first; fd <= last && fd < limit; ++fd) close(static_cast<int>(fd));
}

// Leaves the program's standard descriptors and, of the process's own, only the report end, moved
// above 2 when needed (it closes at exec). False with errno set when a step failed.
bool keepOnlyStandardAndReport(const Prepared& p, int readFd, int* reportFd) {
  close(readFd);  // held here, it would hide that the caller stopped listening
  if (*reportFd < 3) {
    const int moved = fcntl(*reportFd, F_DUPFD_CLOEXEC, 3);
    if (moved < 0) return false;
    close(*reportFd);
    *reportFd = moved;
  }
  if (p.stdinFromDevNull) {
    const int fd = open("/dev/null", O_RDONLY);
    const bool ok = fd >= 0 && (fd == 0 || dup2(fd, 0) == 0);
    const int error = errno;
    if (fd > 0) close(fd);
    errno = error;
    if (!ok) return false;
  }
  if (p.stdoutFd >= 0 && dup2(p.stdoutFd, 1) != 1) return false;
  closeDescriptors(3, static_cast<unsigned>(*reportFd) - 1, p.descriptorLimit);
  closeDescriptors(static_cast<unsigned>(*reportFd) + 1, ~0u, p.descriptorLimit);
  return true;
}

[[noreturn]] void runProgram(const Prepared& p, int reportFd) {
  sigset_t none;
  sigemptyset(&none);
  defaultSignalHandling(false, none);
  if (p.folder.isEmpty() || chdir(p.folder.constData()) == 0) execve(p.program.constData(), p.argv.data(), environ);
  report(reportFd, ChildVerdict::Kind::NotStarted, errno);
  _exit(127);
}

void wakeUp(int) {}

// The intermediate child: starts the program, waits for it and reports how it ended. A program that
// could not be started has reported that itself, before this report. It is a copy of the whole
// process that never execs, so it keeps only the report end (the X connection, sockets and files of
// the process would outlive the process otherwise), and it ends once the caller no longer listens:
// the program then runs on without it.
[[noreturn]] void runIntermediate(const Prepared& p, int reportFd, int readFd) {
  // SIGCHLD only wakes ppoll below: blocked but when ppoll waits, so no end is missed.
  sigset_t childEnds;
  sigemptyset(&childEnds);
  sigaddset(&childEnds, SIGCHLD);
  defaultSignalHandling(true, childEnds);
  struct sigaction wake {};
  wake.sa_handler = wakeUp;
  sigemptyset(&wake.sa_mask);
  sigaction(SIGCHLD, &wake, nullptr);

  const bool ready = keepOnlyStandardAndReport(p, readFd, &reportFd);
  const pid_t pid = ready ? _Fork() : -1;
  if (pid == 0) runProgram(p, reportFd);
  if (pid < 0) {
    report(reportFd, ChildVerdict::Kind::NotStarted, errno);
    _exit(0);
  }
  closeDescriptors(0, 2, p.descriptorLimit);  // the program's

  sigset_t none;
  sigemptyset(&none);
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) {
      report(reportFd, ChildVerdict::Kind::Ended, status);
      _exit(0);
    }
    if (ended < 0 && errno != EINTR) _exit(0);
    // With no reader left, the write end of a pipe polls as POLLERR.
    pollfd listener{reportFd, 0, 0};
    if (ppoll(&listener, 1, nullptr, &none) > 0 && listener.revents != 0) _exit(0);
  }
}

// --- back in the program ---

enum class Heard { Report, Nothing, Closed };

// Reads the report until the deadline: Nothing when none came in time, Closed when the pipe closed first.
Heard readReport(int fd, int timeoutMs, Report* out) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto* bytes = reinterpret_cast<char*>(out);
  size_t got = 0;
  while (got < sizeof *out) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd waitFor{fd, POLLIN, 0};
    const int ready = poll(&waitFor, 1, static_cast<int>(std::max<decltype(left)>(left, 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return Heard::Nothing;
    if (ready < 0) return Heard::Closed;
    const ssize_t n = read(fd, bytes + got, sizeof *out - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Heard::Closed;
    got += static_cast<size_t>(n);
  }
  return Heard::Report;
}

// With SIGCHLD ignored the kernel has reaped it, and waitpid ends with ECHILD once it is gone.
void reapNow(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace

ChildVerdict spawnAndAwaitEnd(const SpawnRequest& request, int timeoutMs) {
  ChildVerdict verdict;
  if (request.program.isEmpty()) {
    verdict.status = ENOENT;
    return verdict;
  }
  Prepared p;
  const QString program = programPath(request);
  if (program.isEmpty()) {
    verdict.status = ENOENT;
    return verdict;
  }
  p.program = QFile::encodeName(program);
  p.storage.reserve(static_cast<size_t>(request.arguments.size()) + 1);
  p.storage.push_back(QFile::encodeName(request.program));
  for (const QString& a : request.arguments) p.storage.push_back(QFile::encodeName(a));
  for (QByteArray& s : p.storage) p.argv.push_back(s.data());
  p.argv.push_back(nullptr);
  p.folder = QFile::encodeName(request.workingFolder);
  p.stdinFromDevNull = request.stdinFromDevNull;
  p.stdoutFd = request.stdoutFd;
  p.descriptorLimit = descriptorLimit();

  Pipe pipe;
  if (!pipe.ok()) {
    verdict.status = errno;
    return verdict;
  }
  pid_t intermediate = -1;
  {
    const SignalsBlocked blocked;
    intermediate = fork();
    if (intermediate == 0) runIntermediate(p, pipe.writeEnd(), pipe.readEnd());
    verdict.status = errno;
  }
  pipe.closeWrite();
  if (intermediate < 0) return verdict;

  Report r;
  const Heard heard = readReport(pipe.readEnd(), timeoutMs, &r);
  pipe.closeRead();
  if (heard == Heard::Nothing) {
    // The program runs on; the intermediate ends as the read end closed above.
    reapInBackground(intermediate);
    verdict.kind = ChildVerdict::Kind::StillRunning;
    verdict.status = 0;
    return verdict;
  }
  reapNow(intermediate);  // it ends right after its report
  if (heard == Heard::Closed) {
    // No word of the program (the intermediate was killed): taken as not started.
    verdict.status = ECHILD;
    return verdict;
  }
  verdict.kind = static_cast<ChildVerdict::Kind>(r.kind);
  verdict.status = r.value;
  return verdict;
}

}  // namespace qv
