#pragma once
// Starting a program and learning within a time limit how it ended, without waiting on it from
// this process. While an aria2 session lives the process ignores SIGCHLD: the kernel reaps every
// ended child at once and its exit status is gone, and other threads' children count on that.
// A small intermediate child waits for the program and reports on a pipe, so the process-wide
// signal handling is never touched. It holds nothing of the process but its end of the pipe and
// ends with the wait here, so nothing of the process (its window's connection included) outlives it.
#include "child_spawn.h"

namespace qv {

struct ChildVerdict {
  enum class Kind { NotStarted, Ended, StillRunning };
  Kind kind = Kind::NotStarted;
  int status = 0;  // Ended: the status as waitpid gives it; NotStarted: the errno
};

// Starts the program with the settings of spawnChild (no shell, only the standard descriptors,
// default signal handling, empty signal mask) and waits at most `timeoutMs` for it to end. A
// program still running by then runs on. No zombie is left behind on any road.
ChildVerdict spawnAndAwaitEnd(const SpawnRequest& request, int timeoutMs);

}  // namespace qv
