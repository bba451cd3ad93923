#include "side_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <QFile>

QString sideFilePath(const QString& outputPath) { return outputPath + QStringLiteral(".curldownload"); }

bool writeSideFile(const QString& outputPath, const rg_CurlXiaZaiXinXiLei& record) {
  // Opened without following a link, so the record never lands in a file it does not name.
  const int fd = ::open(QFile::encodeName(sideFilePath(outputPath)).constData(),
                        O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  const QByteArray bytes = record.toBytes();
  qsizetype done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  ::close(fd);
  return done == bytes.size();
}

QByteArray readSideFileBytes(const QString& outputPath) {
  QFile file(sideFilePath(outputPath));
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

std::optional<rg_CurlXiaZaiXinXiLei> readSideFile(const QString& outputPath) {
  const QByteArray bytes = readSideFileBytes(outputPath);
  if (!rg_CurlXiaZaiXinXiLei::looksLikeRecord(bytes)) return std::nullopt;
  rg_CurlXiaZaiXinXiLei record;
  record.readFrom(bytes);
  return record;
}

void deleteSideFile(const QString& outputPath) { QFile::remove(sideFilePath(outputPath)); }
