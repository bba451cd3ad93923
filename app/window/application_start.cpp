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

// Why Qt could not start its platform plugin, read from its held platform messages. Qt names the
// plugin in its own lines ("Could not find the Qt platform plugin "nosuch" ..."); a plugin that
// was loaded and failed says why in lines of its own category (qt.qpa.xcb: "could not connect to
// display"), which means the display cannot be reached.
struct PlatformFailure {
  bool pluginLoaded = false;
  bool pluginFound = true;
  QString plugin;  // empty when Qt named none
};

PlatformFailure platformFailureOf(const std::vector<HeldMessage>& held) {
  const QLatin1String named("Qt platform plugin \"");
  PlatformFailure failure;
  for (const HeldMessage& m : held) {
    if (m.category != "qt.qpa.plugin") {
      failure.pluginLoaded = true;
      continue;
    }
    const qsizetype start = m.text.indexOf(named);
    const qsizetype end = start < 0 ? -1 : m.text.indexOf(u'"', start + named.size());
    if (end < 0) continue;
    failure.plugin = m.text.mid(start + named.size(), end - start - named.size());
    failure.pluginFound = !m.text.contains(QLatin1String("Could not find"));
  }
  return failure;
}

QString failureText(const PlatformFailure& failure) {
  if (failure.plugin.isEmpty() || failure.pluginLoaded)
    return QStringLiteral("this launcher needs a graphical session: cannot reach the display (%1)").arg(displaySettings());
  if (!failure.pluginFound)
    return QStringLiteral("cannot start the display connection: the Qt platform plugin \"%1\" could not be loaded: "
                          "Qt has no plugin of that name (%2)")
        .arg(failure.plugin, displaySettings());
  return QStringLiteral("cannot start the display connection: the Qt platform plugin \"%1\" could not be loaded: "
                        "its library or one it needs did not load; QT_DEBUG_PLUGINS=1 shows why (%2)")
      .arg(failure.plugin, displaySettings());
}

// Called with Qt's held platform messages. A display that cannot be reached is one line; a
// plugin that could not be loaded also passes on Qt's own lines, which name what it tried.
[[noreturn]] void endForPlatformFailure(QtMessageHandler previous, const std::vector<HeldMessage>& held) {
  const PlatformFailure failure = platformFailureOf(held);
  if (!failure.plugin.isEmpty() && !failure.pluginLoaded) {
    for (const HeldMessage& m : held) {
      const QMessageLogContext context(orNull(m.file), m.line, orNull(m.function), orNull(m.category));
      previous(m.type, context, m.text);
    }
  }
  if (qvFailure().isWarningEnabled()) {
    const QMessageLogContext context(nullptr, 0, nullptr, qvFailure().categoryName());
    previous(QtWarningMsg, context, failureText(failure));
  }
  _exit(1);  // Qt would abort next; nothing has been written yet
}

void holdPlatformMessages(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  Watch& w = watch();
  std::unique_lock<std::mutex> hold(w.lock);
  if (w.active && type == QtFatalMsg && std::this_thread::get_id() == w.building)
    endForPlatformFailure(w.previous, w.held);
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
