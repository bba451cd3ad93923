#pragma once
// Carrying control calls to the UI thread. Calls from other threads are queued on the
// application object in the order they are made; call() waits for the answer.
#include <functional>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

#if defined(QV_TSAN_ANNOTATIONS)
#include <sanitizer/tsan_interface.h>
#endif

namespace qv::ui {

namespace detail {

// Qt's event queue runs a queued call after everything its caller did before queueing it,
// and the caller of a blocking call reads the answer only after the call ran. Qt is not built
// with ThreadSanitizer, so the ThreadSanitizer build states that order here (elsewhere these
// do nothing).
inline void handOver([[maybe_unused]] const void* at) {
#if defined(QV_TSAN_ANNOTATIONS)
  __tsan_release(const_cast<void*>(at));
#endif
}

inline void takeOver([[maybe_unused]] const void* at) {
#if defined(QV_TSAN_ANNOTATIONS)
  __tsan_acquire(const_cast<void*>(at));
#endif
}

// A call on its way to the UI thread. Qt keeps its own copy of it until the call runs: the
// copy is handed over where it is made and taken over before it is run or destroyed. The run
// hands it over once more, because the copy may be destroyed on the calling thread (a
// blocking call frees it there as soon as the answer is in).
template <class F>
class Queued {
 public:
  explicit Queued(F fn) : fn_(std::move(fn)) {}
  Queued(Queued&& other) : fn_(std::move(other.fn_)) { handOver(this); }
  Queued(const Queued& other) : fn_(other.fn_) { handOver(this); }
  Queued& operator=(const Queued&) = delete;
  Queued& operator=(Queued&&) = delete;
  ~Queued() { takeOver(this); }

  void operator()() {
    takeOver(this);
    fn_();
    handOver(this);
  }

 private:
  F fn_;
};

}  // namespace detail

// True on the thread that runs the application's event loop (or when there is no application).
inline bool onUiThread() {
  auto* app = QCoreApplication::instance();
  return !app || QThread::currentThread() == app->thread();
}

// Runs fn on the UI thread: at once when already there, else queued behind earlier posts.
inline void post(std::function<void()> fn) {
  if (onUiThread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(QCoreApplication::instance(), detail::Queued(std::move(fn)),
                            Qt::QueuedConnection);
}

// Runs fn on the UI thread and returns its result; another thread waits for the answer.
template <class F>
auto call(F&& fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (onUiThread()) return fn();
  const char answered = 0;  // where the answer is handed back
  if constexpr (std::is_void_v<R>) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), detail::Queued([&] {
                                fn();
                                detail::handOver(&answered);
                              }),
                              Qt::BlockingQueuedConnection);
    detail::takeOver(&answered);
  } else {
    R result{};
    QMetaObject::invokeMethod(QCoreApplication::instance(), detail::Queued([&] {
                                result = fn();
                                detail::handOver(&answered);
                              }),
                              Qt::BlockingQueuedConnection);
    detail::takeOver(&answered);
    return result;
  }
}

}  // namespace qv::ui
