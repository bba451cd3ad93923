#pragma once
// posix_spawn with the settings every child of the program gets: no shell, no inherited
// descriptors beyond the standard three, default signal handling and an empty signal mask.
#include <sys/types.h>

#include <QString>
#include <QStringList>

namespace qv {

struct SpawnRequest {
  QString program;          // path, or a bare name looked up on PATH when searchPath is set
  QStringList arguments;    // argv[1..]; argv[0] is the program
  QString workingFolder;    // empty: the caller's
  bool searchPath = false;
  int stdoutFd = -1;        // -1: inherited
  bool stdinFromDevNull = false;
};

// Process id of the started child, or -1 with errno set.
pid_t spawnChild(const SpawnRequest& request);

// Reaps the child on a detached thread so it leaves no zombie once it ends.
void reapInBackground(pid_t pid);

// Waits for the child to end, at most `timeoutMs`; true when it ended (and was reaped).
bool waitChildFor(pid_t pid, int timeoutMs, int* status = nullptr);

}  // namespace qv
