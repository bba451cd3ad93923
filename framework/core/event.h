#pragma once
// Events: a slot inside the raising object. A handler is bound with a shared event object
// (which holds the target and counts calls in flight) and an extra word. raise() calls
// the handler and returns its int result, or 0 when nothing is bound or the event object
// is being torn down. unbind() and EventObject::detach() wait for a call in flight, and
// no handler call starts after they return.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "call_gate.h"

namespace qv {

class EventObject {
 public:
  explicit EventObject(void* target) : target_(target) {}
  static std::shared_ptr<EventObject> create(void* target) {
    return std::make_shared<EventObject>(target);
  }
  // Clears the target and waits for calls in flight; later raises deliver nothing.
  void detach() {
    gate_.close();
    std::lock_guard lock(mutex_);
    target_ = nullptr;
  }
  void* target() const {
    std::lock_guard lock(mutex_);
    return target_;
  }
  CallGate& gate() { return gate_; }

 private:
  mutable std::mutex mutex_;
  void* target_;
  CallGate gate_;
};

struct EventContext {
  void* target = nullptr;
  const void* sender = nullptr;
  intptr_t extra = 0;
};

template <class... Args>
class Event {
 public:
  using Handler = std::function<int(const EventContext&, Args...)>;

  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event() { unbind(); }

  void bind(std::shared_ptr<EventObject> object, Handler handler, intptr_t extra = 0) {
    unbind();
    std::lock_guard lock(mutex_);
    object_ = std::move(object);
    handler_ = std::move(handler);
    extra_ = extra;
    gate_.open();
  }

  void unbind() {
    gate_.close();
    std::lock_guard lock(mutex_);
    object_.reset();
    handler_ = nullptr;
  }

  bool isBound() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(handler_);
  }

  int raise(const void* sender, Args... args) {
    if (!gate_.enter()) return 0;
    std::shared_ptr<EventObject> object;
    Handler handler;
    intptr_t extra;
    {
      std::lock_guard lock(mutex_);
      object = object_;
      handler = handler_;
      extra = extra_;
    }
    int result = 0;
    if (object && handler && object->gate().enter()) {
      void* target = object->target();
      if (target) result = handler(EventContext{target, sender, extra}, args...);
      object->gate().leave();
    }
    gate_.leave();
    return result;
  }

 private:
  mutable std::mutex mutex_;
  CallGate gate_;
  std::shared_ptr<EventObject> object_;
  Handler handler_;
  intptr_t extra_ = 0;
};

}  // namespace qv
