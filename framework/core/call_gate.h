#pragma once
// Counts calls in flight through a gate. close() shuts the gate and waits until every
// call in flight has left, except calls that the closing thread itself is inside of
// (a handler may tear down what raised it without deadlocking).
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace qv {

class CallGate {
 public:
  bool enter();   // false when closed
  void leave();
  void close();   // no call enters after it returns
  // Closes the gate and waits at most `timeout` for the calls in flight (the caller's own
  // excepted); true when none is left. A caller that must keep serving others calls it
  // repeatedly instead of close().
  bool closeFor(std::chrono::milliseconds timeout);
  void open();
  bool isOpen() const;

 private:
  int ownDepth() const;
  mutable std::mutex mutex_;
  std::condition_variable idle_;
  bool open_ = true;
  int inFlight_ = 0;
};

}  // namespace qv
