#include "application_start.h"

#include <unistd.h>

#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QStringList>

#include "failure_log.h"

namespace qv::app {

namespace {

struct HeldMessage {
  QtMsgType type;
  QByteArray file, function, category;
  int line;
  QString text;
};

// Qt's message handler is a plain function: what it needs lives here, for as long as any call
// of it may run (the pictures' thread can log while the application is being built).
struct Watch {
  std::mutex lock;
  bool active = false;
  std::thread::id building;  // the thread that builds the application object
  QtMessageHandler previous = nullptr;
  std::vector<HeldMessage> held;
};

Watch& watch() {
  static Watch w;
  return w;
}

const char* orNull(const QByteArray& bytes) { return bytes.isNull() ? nullptr : bytes.constData(); }

bool isPlatformCategory(const char* category) {
  return category && QByteArrayView(category).startsWith("qt.qpa");
}

// "DISPLAY=:177", "QT_QPA_PLATFORM=xcb, DISPLAY not set", ...
QString displaySettings() {
  QStringList set;
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const QString value = qEnvironmentVariable(name);
    if (!value.isEmpty()) set << QStringLiteral("%1=%2").arg(QLatin1String(name), value);
  }
  if (qEnvironmentVariableIsEmpty("DISPLAY")) set << QStringLiteral("DISPLAY not set");
  return set.join(QStringLiteral(", "));
}

[[noreturn]] void endForUnreachableDisplay(QtMessageHandler previous) {
  if (qvFailure().isWarningEnabled()) {
    const QMessageLogContext failure(nullptr, 0, nullptr, qvFailure().categoryName());
    previous(QtWarningMsg, failure,
             QStringLiteral("this launcher needs a graphical session: cannot reach the display (%1)")
                 .arg(displaySettings()));
  }
  _exit(1);  // Qt would abort next; nothing has been written yet
}

void holdPlatformMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  Watch& w = watch();
  std::unique_lock<std::mutex> hold(w.lock);
  if (w.active && type == QtFatalMsg && std::this_thread::get_id() == w.building)
    endForUnreachableDisplay(w.previous);
  if (w.active && isPlatformCategory(context.category)) {
    w.held.push_back({type, context.file, context.function, context.category, context.line, text});
    return;
  }
  const QtMessageHandler previous = w.previous;
  hold.unlock();
  previous(type, context, text);
}

}  // namespace

std::unique_ptr<QApplication> startApplication(int& argc, char** argv) {
  Watch& w = watch();
  {
    const std::lock_guard<std::mutex> hold(w.lock);
    w.active = true;
    w.building = std::this_thread::get_id();
    w.previous = qInstallMessageHandler(holdPlatformMessages);
  }
  auto app = std::make_unique<QApplication>(argc, argv);
  std::vector<HeldMessage> held;
  QtMessageHandler previous;
  {
    const std::lock_guard<std::mutex> hold(w.lock);
    qInstallMessageHandler(w.previous);
    w.active = false;
    held.swap(w.held);
    previous = w.previous;
  }
  for (const HeldMessage& m : held) {
    const QMessageLogContext context(orNull(m.file), m.line, orNull(m.function), orNull(m.category));
    previous(m.type, context, m.text);
  }
  return app;
}

}  // namespace qv::app
