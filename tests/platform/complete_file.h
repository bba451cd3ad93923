#pragma once
// Reading what a stand-in program writes. The stub writes beside the file and renames it into
// place when done, so the file appears complete in one step; the reader waits for it (a
// generous bound: a busy machine starts programs late) and never sees half of it.
#include <chrono>
#include <thread>

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QString>

// The complete file, or empty bytes when it did not appear within timeoutMs.
inline QByteArray readCompleteFile(const QString& path, int timeoutMs = 20000) {
  QElapsedTimer clock;
  clock.start();
  while (!QFile::exists(path)) {
    if (clock.elapsed() > timeoutMs) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
