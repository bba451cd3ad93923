#pragma once
// The framework thread object: start() runs the bound run event on a new thread and does
// nothing while a run is in progress; stop() waits for the run to end. A run that ends on its
// own releases its thread.
#include <atomic>
#include <mutex>
#include <thread>

#include "event.h"

class rg_XianChengLei {
 public:
  rg_XianChengLei() = default;
  rg_XianChengLei(const rg_XianChengLei&) = delete;
  rg_XianChengLei& operator=(const rg_XianChengLei&) = delete;
  ~rg_XianChengLei();

  qv::Event<> onRun;

  bool start();           // false when already running
  void stop();            // waits for the run to end (detaches when called from the run itself)
  bool isRunning() const { return running_.load(); }

 private:
  std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> running_{false};
};
