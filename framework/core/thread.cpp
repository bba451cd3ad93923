#include "thread.h"

rg_XianChengLei::~rg_XianChengLei() { stop(); }

bool rg_XianChengLei::start() {
  std::lock_guard lock(mutex_);
  if (running_.load()) return false;
  if (thread_.joinable()) thread_.join();  // a finished run
  running_ = true;
  thread_ = std::thread([this] {
    onRun.raise(this);
    // Nobody waits for a run that ended on its own: its thread lets itself go rather than stay
    // joinable (holding its stack) until the next start, or forever when the program ends
    // with _exit. A stop() that took the thread first joins it instead.
    std::lock_guard lock(mutex_);
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    running_ = false;
  });
  return true;
}

void rg_XianChengLei::stop() {
  std::thread finished;
  {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();
      return;
    }
    finished = std::move(thread_);
  }
  finished.join();
}
