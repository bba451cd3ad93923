#pragma once
// Base of the framework's controls. A control keeps its properties until it is created
// as a child of a form (UI thread); afterwards every setter is carried to the UI thread in
// the order of the calls and every getter waits for the UI thread's answer, so controls
// may be used from any thread.
#include <mutex>
#include <type_traits>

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
  // Builds the widget with the subclass's stored properties. Called with stateMutex_ held,
  // so a setter on another thread lands either before (and is built in) or after (and is
  // applied to the widget); it must not take the lock itself.
  virtual QWidget* createWidget(QWidget* parent) = 0;

  // The one way a property reaches the widget. stored() runs under stateMutex_ on every
  // call: a setter records its value there, so creation and the getters that answer from
  // the store see it; a getter returns its stored value. While the widget does not exist
  // that is all, and the call answers what stored() returned. Once it exists, live(widget)
  // runs on the UI thread: queued in call order when it returns nothing (a setter, which
  // then answers what stored() returned), waited for when it returns a value (a getter,
  // which answers it; the stored value if the widget went meanwhile).
  template <class W, class Stored, class Live>
  auto access(Stored stored, Live live) const {
    using S = std::invoke_result_t<Stored&>;
    using L = std::invoke_result_t<Live&, W*>;
    QPointer<QWidget> w;
    if constexpr (std::is_void_v<L>) {
      auto queue = [&] {
        if (w) post([w, live]() mutable {
            if (w) live(static_cast<W*>(w.data()));
          });
      };
      if constexpr (std::is_void_v<S>) {
        {
          std::lock_guard lock(stateMutex_);
          stored();
          w = widget_;
        }
        queue();
      } else {
        S answer;
        {
          std::lock_guard lock(stateMutex_);
          answer = stored();
          w = widget_;
        }
        queue();
        return answer;
      }
    } else {
      L answer;
      {
        std::lock_guard lock(stateMutex_);
        answer = stored();
        w = widget_;
      }
      if (!w) return answer;
      return call([&]() -> L { return w ? live(static_cast<W*>(w.data())) : answer; });
    }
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
