/*
 * A timer control backed by a QTimer on a hidden holder widget; ticks raise onTick, and interval_
 * keeps the interval for when the holder is created.
 */
#include "timer.h"

#include <QTimer>

rg_timer::rg_timer() { setVisible(false); }

QTimer* rg_timer::timerOf(QWidget* holder) { return holder->findChild<QTimer*>(); }

QWidget* rg_timer::createWidget(QWidget* parent) {
  // The timer lives on a hidden holder widget so it goes with the form.
  auto* holder = new QWidget(parent);
  auto* timer = new QTimer(holder);
  timer->setTimerType(Qt::PreciseTimer);
  // The holder is the connection's context, so ticks stop being delivered once it is destroyed.
  QObject::connect(timer, &QTimer::timeout, holder, [this] { onTick.raise(this); });
  if (interval_ > 0) timer->start(interval_);
  return holder;
}

void rg_timer::setInterval(int milliseconds) {
  access<QWidget>([&] { interval_ = milliseconds; },
                  [milliseconds](QWidget* holder) {
                    QTimer* t = timerOf(holder);
                    if (!t) return;
                    // start() restarts the countdown with the new interval, and 0 or a negative
                    // value stops the timer.
                    if (milliseconds > 0)
                      t->start(milliseconds);
                    else
                      t->stop();
                  });
}

int rg_timer::interval() const {
  std::lock_guard lock(stateMutex_);
  return interval_;
}

bool rg_timer::isActive() const {
  return access<QWidget>([] { return false; },
                         [](QWidget* holder) {
                           QTimer* t = timerOf(holder);
                           return t && t->isActive();
                         });
}
