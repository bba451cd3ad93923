// The thread that runs main stays Qt's main thread although the pictures' thread makes Qt
// objects before the application object exists. Each case runs in a child process of its own
// (Qt fixes its main thread once per process): the child lets the pictures' thread finish its
// Qt work first, then builds the application and checks whose thread Qt took.
//
// usage: main_thread_first            runs every case
//        main_thread_first CASE       runs one case in this process
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QStringList>
#include <QThread>

#include "pictures_ahead.h"

namespace {

QByteArray pngOf(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(qRgb(10, 200, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// What the pictures' thread does before the application exists, as the launcher's does.
struct Case {
  const char* name;
  QList<QByteArray> (*work)(const char* program);
};

const Case kCases[] = {
    {"reads a file",
     [](const char* program) {
       QFile own(QString::fromLocal8Bit(program));
       return QList<QByteArray>{own.open(QIODevice::ReadOnly) ? own.read(64) : QByteArray()};
     }},
    {"decodes a picture",
     [](const char*) {
       const QByteArray png = pngOf(6, 4);
       return QList<QByteArray>{png, QByteArray::number(qv::ui::decodeImage(png).width())};
     }},
};

// Qt's messages of the case; the pictures' thread may log too.
std::mutex gMessagesLock;
QStringList gMessages;

void keepMessage(QtMsgType, const QMessageLogContext&, const QString& text) {
  const std::lock_guard<std::mutex> hold(gMessagesLock);
  gMessages << text;
}

// Returns 0 when Qt's main thread is the thread of main.
int runCase(const Case& c, const char* program) {
  qInstallMessageHandler(keepMessage);
  std::promise<void> workDone;
  qv::ui::PicturesAhead ahead([&] {
    QList<QByteArray> result = c.work(program);
    workDone.set_value();
    return result;
  });
  workDone.get_future().wait();  // the thread's Qt objects exist before the application's

  int argc = 1;
  char* argv[] = {const_cast<char*>(program), nullptr};
  QApplication app(argc, argv);
  ahead.publish();

  int faults = 0;
  const std::lock_guard<std::mutex> hold(gMessagesLock);
  for (const QString& message : gMessages) {
    if (message.contains(QLatin1String("not created in the main() thread"))) {
      std::fprintf(stderr, "%s: Qt warned: %s\n", c.name, qPrintable(message));
      ++faults;
    }
  }
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  if (!QThread::isMainThread()) {
    std::fprintf(stderr, "%s: Qt's main thread is not the thread of main\n", c.name);
    ++faults;
  }
#endif
  return faults == 0 ? 0 : 1;
}

// Runs a case in a child process of its own; the parent has started no thread yet.
bool passesInChild(const Case& c, const char* program) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return false;
  }
  if (child == 0) _exit(runCase(c, program));
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "FAILED: %s (status %d)\n", c.name, status);
    return false;
  }
  std::printf("ok: %s\n", c.name);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (argc > 1) {
    for (const Case& c : kCases)
      if (std::strcmp(c.name, argv[1]) == 0) return runCase(c, argv[0]);
    std::fprintf(stderr, "no case named \"%s\"\n", argv[1]);
    return 2;
  }
  bool allPass = true;
  for (const Case& c : kCases) allPass = passesInChild(c, argv[0]) && allPass;
  return allPass ? 0 : 1;
}
