#include "exe_tail.h"

#include <QFile>

#include "globals.h"
#include "request_token.h"  // gFieldSeparator
#include "text_util.h"

QByteArray rg_EXEZiYuan::imageTag() {
  return qv::utf16leBytes(QStringLiteral("ima") + QStringLiteral("ge") + gImageTagSeparator);
}

QByteArray rg_EXEZiYuan::musicTag() {
  return qv::utf16leBytes(QStringLiteral("Mus") + QStringLiteral("ic") + gFieldSeparator);
}

QByteArray rg_EXEZiYuan::readOwnExecutable() {
  QFile file(QStringLiteral("/proc/self/exe"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

void rg_EXEZiYuan::readTail(const QByteArray& fileBytes) {
  QList<QByteArray> parts = qv::splitBytes(fileBytes, imageTag());
  if (parts.size() >= 2) splitExeTail(parts[1]);
}

void rg_EXEZiYuan::splitExeTail(QByteArray& pictureRun) {
  if (gExeTailMusicFlag != QStringLiteral("yes")) {
    gExeTailImage = pictureRun;
  } else {
    const QList<QByteArray> parts = qv::splitBytes(pictureRun, musicTag());
    gExeTailImage = parts.value(0);
    if (parts.size() >= 2) gExeTailMusic = parts[1];
  }
  pictureRun.clear();
}
