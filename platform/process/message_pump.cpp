/*
 * Serves the calling thread's Qt events, either in one pass or through a nested event loop that a
 * single-shot timer ends.
 */
#include "message_pump.h"

#include <chrono>
#include <thread>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

namespace {
bool threadHasDispatcher() { return QAbstractEventDispatcher::instance(QThread::currentThread()) != nullptr; }
}  // namespace

void pumpMessages() {
  if (threadHasDispatcher()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void waitServingMessages(int ms) {
  if (ms <= 0) return;
  // With no application object or no dispatcher for this thread no loop can run, so the thread
  // only sleeps.
  if (!QCoreApplication::instance() || !threadHasDispatcher()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return;
  }
  QEventLoop loop;
  QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
  loop.exec();
}
