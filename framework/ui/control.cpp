#include "control.h"

namespace qv::ui {

Control::~Control() {
  QPointer<QWidget> w = widget();
  // Children of a form go with it; a control outliving its form has nothing left to delete.
  if (w && onUiThread()) delete w.data();
}

void Control::create(QWidget* parent, int id) {
  QRect geometry;
  bool visible, enabled;
  QString tip;
  {
    std::lock_guard lock(stateMutex_);
    id_ = id;
    geometry = geometry_;
    visible = visible_;
    enabled = enabled_;
    tip = toolTip_;
  }
  QWidget* w = createWidget(parent);
  w->setGeometry(geometry);
  w->setEnabled(enabled);
  if (!tip.isEmpty()) w->setToolTip(tip);
  w->setVisible(visible);
  std::lock_guard lock(stateMutex_);
  widget_ = w;
}

bool Control::isCreated() const { return widget() != nullptr; }

QWidget* Control::widget() const {
  std::lock_guard lock(stateMutex_);
  return widget_.data();
}

void Control::setGeometry(int x, int y, int width, int height) {
  if (!isCreated()) {
    std::lock_guard lock(stateMutex_);
    geometry_ = QRect(x, y, width, height);
    return;
  }
  apply<QWidget>([=](QWidget* w) { w->setGeometry(x, y, width, height); });
}

void Control::move(int x, int y) {
  if (!isCreated()) {
    std::lock_guard lock(stateMutex_);
    geometry_.moveTo(x, y);
    return;
  }
  apply<QWidget>([=](QWidget* w) { w->move(x, y); });
}

QRect Control::geometry() const {
  if (!isCreated()) {
    std::lock_guard lock(stateMutex_);
    return geometry_;
  }
  return query<QWidget>([](QWidget* w) { return w->geometry(); });
}

void Control::setVisible(bool visible) {
  if (!isCreated()) {
    std::lock_guard lock(stateMutex_);
    visible_ = visible;
    return;
  }
  apply<QWidget>([=](QWidget* w) { w->setVisible(visible); });
}

bool Control::isVisible() const {
  if (!isCreated()) {
    std::lock_guard lock(stateMutex_);
    return visible_;
  }
  return query<QWidget>([](QWidget* w) { return !w->isHidden(); });
}

void Control::setEnabled(bool enabled) {
  if (!isCreated()) {
    std::lock_guard lock(stateMutex_);
    enabled_ = enabled;
    return;
  }
  apply<QWidget>([=](QWidget* w) { w->setEnabled(enabled); });
}

bool Control::isEnabled() const {
  if (!isCreated()) {
    std::lock_guard lock(stateMutex_);
    return enabled_;
  }
  return query<QWidget>([](QWidget* w) { return w->isEnabled(); });
}

void Control::setToolTip(const QString& text) {
  if (!isCreated()) {
    std::lock_guard lock(stateMutex_);
    toolTip_ = text;
    return;
  }
  apply<QWidget>([=](QWidget* w) { w->setToolTip(text); });
}

QString Control::toolTip() const {
  if (!isCreated()) {
    std::lock_guard lock(stateMutex_);
    return toolTip_;
  }
  return query<QWidget>([](QWidget* w) { return w->toolTip(); });
}

}  // namespace qv::ui
