#pragma once
// Carrying control calls to the UI thread. Calls from other threads are queued on the
// application object in the order they are made; call() waits for the answer.
#include <functional>
#include <type_traits>
#include <utility>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace qv::ui {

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
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// Runs fn on the UI thread and returns its result; another thread waits for the answer.
template <class F>
auto call(F&& fn) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  if (onUiThread()) return fn();
  if constexpr (std::is_void_v<R>) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { fn(); },
                              Qt::BlockingQueuedConnection);
  } else {
    R result{};
    QMetaObject::invokeMethod(QCoreApplication::instance(), [&] { result = fn(); },
                              Qt::BlockingQueuedConnection);
    return result;
  }
}

}  // namespace qv::ui
