/*
 * Starts child processes with posix_spawn and later reaps them. spawnChild fills a file-actions
 * list and a spawn-attribute set held in RAII wrappers: stdin from /dev/null, stdout redirected,
 * descriptors from 3 up closed, working folder entered, all signals set to default and none
 * blocked. It then builds argv and spawns with or without PATH search. Failures return -1 with
 * errno set to the first error. reapInBackground and waitChildFor collect the child's end, the
 * first on a detached thread and the second by polling until a deadline.
 */
#include "child_spawn.h"

#include <spawn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include <QFile>
#include <QFileInfo>

extern char** environ;

namespace qv {

namespace {

class FileActions {
 public:
  // Destroyed only when init succeeded, since destroying an uninitialised object is not allowed.
  FileActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~FileActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

class SpawnAttributes {
 public:
  SpawnAttributes() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttributes() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_{};
  bool ok_ = false;
};

}  // namespace

pid_t spawnChild(const SpawnRequest& request) {
  if (request.program.isEmpty()) {
    errno = ENOENT;
    return -1;
  }
  FileActions actions;
  SpawnAttributes attr;
  if (!actions.ok() || !attr.ok()) {
    errno = ENOMEM;
    return -1;
  }

  const QByteArray folder = QFile::encodeName(request.workingFolder);
  int rc = 0;
  // The actions run in the child in the order added. Each later step runs only while rc is 0, so
  // rc keeps the first error.
  if (request.stdinFromDevNull) rc = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  // dup2 comes before the close from 3 up, so a stdoutFd of 3 or more is copied to 1 before it is
  // closed.
  if (rc == 0 && request.stdoutFd >= 0) rc = posix_spawn_file_actions_adddup2(actions.get(), request.stdoutFd, 1);
  // Descriptors of the program (sockets, files) stay with the program.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
  // Added last, so the descriptor steps above run in the caller's folder.
  if (rc == 0 && !folder.isEmpty()) rc = posix_spawn_file_actions_addchdir_np(actions.get(), folder.constData());

  // Ignored signals (SIGPIPE for the network code) and blocked ones would carry over into the child.
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  // With POSIX_SPAWN_SETSIGDEF, every signal in the full set goes back to its default in the
  // child.
  if (rc == 0) rc = posix_spawnattr_setsigdefault(attr.get(), &all);
  if (rc == 0) rc = posix_spawnattr_setsigmask(attr.get(), &none);
  // Without these flags the default set and mask above would be ignored.
  if (rc == 0) rc = posix_spawnattr_setflags(attr.get(), POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  if (rc != 0) {
    errno = rc;
    return -1;
  }

  std::vector<QByteArray> storage;
  // storage holds the encoded bytes, and argv points into them, so storage must outlive the spawn
  // call below.
  storage.reserve(static_cast<size_t>(request.arguments.size()) + 1);
  // The working folder is entered before the exec, so a relative path is made absolute first.
  const QString program = request.searchPath ? request.program : QFileInfo(request.program).absoluteFilePath();
  storage.push_back(QFile::encodeName(program));
  for (const QString& a : request.arguments) storage.push_back(QFile::encodeName(a));
  std::vector<char*> argv;
  argv.reserve(storage.size() + 1);
  // data() on a non-const QByteArray gives the writable char* that argv's type needs.
  for (QByteArray& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawnp looks argv[0] up on PATH, while posix_spawn takes it as a path. Both pass on the
  // caller's environment.
  rc = request.searchPath ? posix_spawnp(&pid, argv[0], actions.get(), attr.get(), argv.data(), environ)
                          : posix_spawn(&pid, argv[0], actions.get(), attr.get(), argv.data(), environ);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

void reapInBackground(pid_t pid) {
  if (pid <= 0) return;
  std::thread([pid] {
    // Retries only on EINTR. Any other error, such as a pid that is not this process's child, ends
    // the thread.
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

bool waitChildFor(pid_t pid, int timeoutMs, int* status) {
  using Clock = std::chrono::steady_clock;
  // A timeout of 0 or less puts the deadline now or in the past, so the loop checks once and
  // returns.
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int st = 0;
    // WNOHANG returns 0 at once while the child still runs. Example: with 20 ms the loop checks
    // about five times, 5 ms apart.
    const pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) {
      if (status) *status = st;
      return true;
    }
    // EINTR is retried. Any other error, such as ECHILD when the child was already reaped
    // elsewhere, gives false with status untouched.
    if (r < 0 && errno != EINTR) return false;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace qv
