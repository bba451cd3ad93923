#pragma once
// Timer control: an interval above 0 starts it, 0 stops it. onTick is raised on the UI
// thread with this control as the sender.
#include "control.h"
#include "event.h"

class QTimer;

class rg_timer : public qv::ui::Control {
 public:
  rg_timer();
  qv::Event<> onTick;

  void setInterval(int milliseconds);  // any thread
  int interval() const;
  bool isActive() const;

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  static QTimer* timerOf(QWidget* holder);
  int interval_ = 0;
};
