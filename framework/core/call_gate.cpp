#include "call_gate.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace qv {

namespace {
// Per thread: how many calls this thread has in flight through each gate.
thread_local std::vector<std::pair<const CallGate*, int>> tDepth;

int& depthSlot(const CallGate* gate) {
  for (auto& e : tDepth)
    if (e.first == gate) return e.second;
  tDepth.emplace_back(gate, 0);
  return tDepth.back().second;
}

void dropSlotIfZero(const CallGate* gate) {
  tDepth.erase(std::remove_if(tDepth.begin(), tDepth.end(),
                              [gate](const auto& e) { return e.first == gate && e.second == 0; }),
               tDepth.end());
}
}  // namespace

bool CallGate::enter() {
  std::lock_guard lock(mutex_);
  if (!open_) return false;
  ++inFlight_;
  ++depthSlot(this);
  return true;
}

void CallGate::leave() {
  // Notified under the lock: once the count is down, a closing thread may return and destroy
  // the gate, so the condition variable must not be touched after the lock is released.
  std::lock_guard lock(mutex_);
  --inFlight_;
  --depthSlot(this);
  dropSlotIfZero(this);
  idle_.notify_all();
}

int CallGate::ownDepth() const {
  for (const auto& e : tDepth)
    if (e.first == this) return e.second;
  return 0;
}

void CallGate::close() {
  std::unique_lock lock(mutex_);
  open_ = false;
  const int own = ownDepth();
  idle_.wait(lock, [&] { return inFlight_ <= own; });
}

bool CallGate::closeFor(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  open_ = false;
  const int own = ownDepth();
  return idle_.wait_for(lock, timeout, [&] { return inFlight_ <= own; });
}

void CallGate::open() {
  std::lock_guard lock(mutex_);
  open_ = true;
}

bool CallGate::isOpen() const {
  std::lock_guard lock(mutex_);
  return open_;
}

}  // namespace qv
