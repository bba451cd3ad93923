/*
 * Carries the base properties of every control between their stored copies and the live widget.
 * create builds the subclass widget under stateMutex_ and applies the stored geometry, enabled
 * state, tool tip and visibility before publishing widget_. After that, the setters and getters go
 * through access().
 */
#include "control.h"

namespace qv::ui {

Control::~Control() {
  // QPointer reads null once the form has deleted the widget, so nothing is deleted twice.
  QPointer<QWidget> w = widget();
  // Children of a form go with it; a control outliving its form has nothing left to delete.
  if (w && onUiThread()) delete w.data();
}

void Control::create(QWidget* parent, int id) {
  std::lock_guard lock(stateMutex_);
  id_ = id;
  QWidget* w = createWidget(parent);
  w->setGeometry(geometry_);
  w->setEnabled(enabled_);
  if (!toolTip_.isEmpty()) w->setToolTip(toolTip_);
  w->setVisible(visible_);
  widget_ = w;
}

bool Control::isCreated() const { return widget() != nullptr; }

QWidget* Control::widget() const {
  std::lock_guard lock(stateMutex_);
  return widget_.data();
}

void Control::setGeometry(int x, int y, int width, int height) {
  access<QWidget>([&] { geometry_ = QRect(x, y, width, height); },
                  [=](QWidget* w) { w->setGeometry(x, y, width, height); });
}

void Control::move(int x, int y) {
  // moveTo shifts the stored rectangle and keeps its width and height.
  access<QWidget>([&] { geometry_.moveTo(x, y); }, [=](QWidget* w) { w->move(x, y); });
}

QRect Control::geometry() const {
  return access<QWidget>([&] { return geometry_; }, [](QWidget* w) { return w->geometry(); });
}

void Control::setVisible(bool visible) {
  access<QWidget>([&] { visible_ = visible; }, [=](QWidget* w) { w->setVisible(visible); });
}

bool Control::isVisible() const {
  // isHidden reflects only the widget's own flag, unlike QWidget::isVisible, which is false while
  // a parent is hidden.
  return access<QWidget>([&] { return visible_; }, [](QWidget* w) { return !w->isHidden(); });
}

void Control::setEnabled(bool enabled) {
  access<QWidget>([&] { enabled_ = enabled; }, [=](QWidget* w) { w->setEnabled(enabled); });
}

bool Control::isEnabled() const {
  return access<QWidget>([&] { return enabled_; }, [](QWidget* w) { return w->isEnabled(); });
}

void Control::setToolTip(const QString& text) {
  access<QWidget>([&] { toolTip_ = text; }, [=](QWidget* w) { w->setToolTip(text); });
}

QString Control::toolTip() const {
  return access<QWidget>([&] { return toolTip_; }, [](QWidget* w) { return w->toolTip(); });
}

}  // namespace qv::ui
