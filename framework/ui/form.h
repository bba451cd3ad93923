#pragma once
// The framework's form: a top-level window of design size, centred on the primary screen,
// that paints its background picture at natural size from the top-left corner. It can be
// frameless and dragged by its background or by its static controls (labels). Creation
// lays out the controls (layoutControls) and then raises onCreated, on the UI thread.
#include <atomic>
#include <memory>

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "event.h"

namespace qv::ui {
class FormWidget;
}

class rg_form {
 public:
  rg_form();
  virtual ~rg_form();
  rg_form(const rg_form&) = delete;
  rg_form& operator=(const rg_form&) = delete;

  virtual int designWidth() const { return 0; }
  virtual int designHeight() const { return 0; }
  // Creates the controls; called inside create() once the window exists.
  virtual void layoutControls() {}

  // The form's created event (UI thread, sender = this form).
  qv::Event<> onCreated;

  // Creates and shows the window (UI thread). False when it already exists.
  bool create();
  bool isCreated() const;
  QWidget* widget() const;  // UI thread only

  void setFrameless(bool frameless);
  void setDragByClientArea(bool drag);
  void setBackground(const QPixmap& picture);  // UI thread

  void setText(const QString& text);  // the window title; any thread
  QString text() const;
  // Show states as the platform numbers them: 1 normal, 2 minimised, 3 maximised.
  // Applied when the window exists and is visible, recorded otherwise.
  void setShowState(int state);
  int showState() const;

  // Set at the start of the destructor; blocking UI calls then answer at once.
  bool isBeingDestroyed() const { return beingDestroyed_; }

 protected:
  void markBeingDestroyed() { beingDestroyed_ = true; }

 private:
  QPointer<qv::ui::FormWidget> window_;
  QPixmap background_;
  QString title_;
  bool frameless_ = false;
  bool drag_ = false;
  std::atomic<int> showState_{1};
  std::atomic<bool> beingDestroyed_{false};
};
