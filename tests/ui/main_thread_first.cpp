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
#include <QPixmap>
#include <QPixmapCache>
#include <QStringList>
#include <QThread>

#include "pictures_ahead.h"

namespace {

// A 2 x 1 PNG, written out: making one with Qt would load its image writers before the
// application exists, which is what the launcher no longer does.
QByteArray tinyPng() {
  static const char kBytes[] =
      "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00"
      "\x00\x01\x08\x02\x00\x00\x00\x7b\x40\xe8\xdd\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63"
      "\xe0\x3a\x21\x07\x44\x00\x06\x6f\x01\xe1\x42\x5a\xbd\xd8\x00\x00\x00\x00\x49\x45\x4e\x44"
      "\xae\x42\x60\x82";
  return QByteArray(kBytes, sizeof kBytes - 1);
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
    {"makes an object and hands a picture over",
     [](const char*) {
       QBuffer buffer;  // a plain QObject of the thread
       buffer.setData(tinyPng());
       return QList<QByteArray>{buffer.data()};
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
  // Decoding waits for the application, and still happens on the pictures' thread.
  QPixmap decoded;
  if (std::strcmp(c.name, "makes an object and hands a picture over") == 0 &&
      !QPixmapCache::find(qv::ui::pictureCacheKey(tinyPng()), &decoded)) {
    std::fprintf(stderr, "%s: the picture was not decoded ahead\n", c.name);
    ++faults;
  }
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
