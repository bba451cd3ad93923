#pragma once
// Base of the framework's controls. A control keeps its properties until it is created
// as a child of a form (UI thread); afterwards every setter is carried to the UI thread in
// the order of the calls and every getter waits for the UI thread's answer, so controls
// may be used from any thread.
#include <mutex>

#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include "ui_thread.h"

namespace qv::ui {

class Control {
 public:
  Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control();

  // Creates the Qt widget as a child of parent with the stored properties (UI thread).
  void create(QWidget* parent, int id);
  bool isCreated() const;
  int id() const { return id_; }

  void setGeometry(int x, int y, int width, int height);
  void move(int x, int y);  // keeps the size
  QRect geometry() const;
  void setVisible(bool visible);
  bool isVisible() const;  // the control's own flag, whatever its parent shows
  void setEnabled(bool enabled);
  bool isEnabled() const;
  void setToolTip(const QString& text);
  QString toolTip() const;

  // The widget; UI thread only (null before creation).
  QWidget* widget() const;

 protected:
  // Builds the widget with the subclass's stored properties.
  virtual QWidget* createWidget(QWidget* parent) = 0;

  // Applies fn to the widget on the UI thread (queued in call order from other threads).
  template <class W, class F>
  void apply(F fn) {
    QPointer<QWidget> w = widget();
    post([w, fn]() mutable {
      if (w) fn(static_cast<W*>(w.data()));
    });
  }
  // Reads a value from the widget on the UI thread.
  template <class W, class F>
  auto query(F fn) const {
    QPointer<QWidget> w = widget();
    using R = decltype(fn(static_cast<W*>(nullptr)));
    return call([&]() -> R { return w ? fn(static_cast<W*>(w.data())) : R{}; });
  }

  mutable std::mutex stateMutex_;  // guards the stored properties and the widget pointer

 private:
  QPointer<QWidget> widget_;
  int id_ = 0;
  QRect geometry_;
  bool visible_ = true;
  bool enabled_ = true;
  QString toolTip_;
};

}  // namespace qv::ui
