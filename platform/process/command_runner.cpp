/*
 * Runs a program with its standard output on a pipe and collects that output until the program
 * itself ends. A small descriptor owner closes both pipe ends on every return. A nonblocking read
 * loop empties the pipe between waitpid polls.
 */
#include "command_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <QProcess>

#include "child_spawn.h"
#include "text_util.h"

namespace {

// Owns one descriptor and closes it on reset or destruction; copying is deleted, so no descriptor
// is closed twice.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Reads what the pipe holds now; false once the pipe reached its end or failed.
bool drainAvailable(int fd, QByteArray& out) {
  char buf[16384];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
      out.append(buf, n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes (end of pipe) or a real error give false; an empty nonblocking pipe gives true,
    // so polling continues.
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

}  // namespace

QStringList splitCommandLine(const QString& commandLine) { return QProcess::splitCommand(commandLine); }

QString runHiddenCommand(const QString& commandLine) { return runHiddenProgram(splitCommandLine(commandLine)); }

QString runHiddenProgram(const QStringList& arguments) {
  if (arguments.isEmpty() || arguments.first().isEmpty()) return {};
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);
  if (fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0) return {};

  qv::SpawnRequest request;
  request.program = arguments.first();
  request.arguments = arguments.mid(1);
  request.searchPath = true;
  request.stdinFromDevNull = true;
  request.stdoutFd = writeEnd.get();
  const pid_t pid = qv::spawnChild(request);
  // The parent's copy of the write end is closed at once, otherwise the pipe could never reach its
  // end.
  writeEnd.reset();
  if (pid <= 0) return {};

  // The child's end decides, not the pipe's: a grandchild may keep the pipe open longer.
  QByteArray output;
  bool pipeOpen = true;
  for (;;) {
    if (pipeOpen) {
      pollfd p{readEnd.get(), POLLIN, 0};
      if (poll(&p, 1, 100) > 0) pipeOpen = drainAvailable(readEnd.get(), output);
    }
    int status = 0;
    // While the pipe is open the wait does not block, so reading goes on; once it has closed, the
    // loop blocks on the child.
    const pid_t r = waitpid(pid, &status, pipeOpen ? WNOHANG : 0);
    if (r == pid || (r < 0 && errno != EINTR)) break;
  }
  if (pipeOpen) drainAvailable(readEnd.get(), output);
  return qv::fromLocalCodePage(output);
}
