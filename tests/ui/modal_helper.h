#pragma once
// Test helpers for modal dialogs and bounded waits on the UI thread.
//
// answerModal() queues a call on the UI thread that looks for the active modal widget
// (QApplication::activeModalWidget) and answers it; the call runs inside the dialog's own
// nested loop, so it works for dialogs shown by the UI thread itself. A guard closes any
// modal widget nobody expected and records a failure, so a test fails instead of hanging.
#include <chrono>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

namespace qvtest {

// Serves the UI thread's events until pred() holds or the time runs out.
inline bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
  QElapsedTimer clock;
  clock.start();
  while (!pred()) {
    if (clock.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

struct ModalSeen {
  bool answered = false;
  QString caption;
  QString text;
};

// Answers the next modal dialog: handler(dialog) does it (e.g. clicks a button). Gives up
// after timeoutMs and records a failure.
inline std::shared_ptr<ModalSeen> answerModal(std::function<void(QWidget*)> handler, int timeoutMs = 5000) {
  auto seen = std::make_shared<ModalSeen>();
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  auto poll = std::make_shared<std::function<void()>>();
  *poll = [=]() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal->isVisible()) {
      seen->caption = modal->windowTitle();
      if (auto* box = qobject_cast<QMessageBox*>(modal)) seen->text = box->text();
      seen->answered = true;
      handler(modal);
      *poll = nullptr;  // break the self-reference
      return;
    }
    if (clock->elapsed() > timeoutMs) {
      ADD_FAILURE() << "no modal dialog appeared";
      *poll = nullptr;
      return;
    }
    QTimer::singleShot(10, qApp, [poll] { if (*poll) (*poll)(); });
  };
  QMetaObject::invokeMethod(qApp, [poll] { if (*poll) (*poll)(); }, Qt::QueuedConnection);
  return seen;
}

// Clicks the standard button of a message box.
inline std::function<void(QWidget*)> clickButton(QMessageBox::StandardButton which) {
  return [which](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    ASSERT_NE(box, nullptr) << "the modal widget is not a message box";
    QAbstractButton* button = box->button(which);
    ASSERT_NE(button, nullptr);
    button->click();
  };
}

// Closes modal dialogs that no test expected, with a failure, so nothing hangs.
class UnexpectedModalGuard {
 public:
  UnexpectedModalGuard() {
    timer_.setInterval(2000);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) {
        seenOnce_ = nullptr;
        return;
      }
      if (seenOnce_ != modal) {  // give a pending answer one more round
        seenOnce_ = modal;
        return;
      }
      ADD_FAILURE() << "unexpected modal dialog: " << modal->windowTitle().toStdString();
      if (auto* d = qobject_cast<QDialog*>(modal)) d->reject();
      else modal->close();
    });
    timer_.start();
  }

 private:
  QTimer timer_;
  QWidget* seenOnce_ = nullptr;
};

}  // namespace qvtest
