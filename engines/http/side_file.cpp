/*
 * Keeps a download's resume record beside its output file, named by appending ".curldownload" to
 * the output path. Writing goes through OutputFile, so the side file is emptied first and never
 * opened through a link. Reading returns a record only when looksLikeRecord accepts the bytes.
 */
#include "side_file.h"

#include <QFile>

#include "output_file.h"

QString sideFilePath(const QString& outputPath) { return outputPath + QStringLiteral(".curldownload"); }

bool writeSideFile(const QString& outputPath, const rg_CurlXiaZaiXinXiLei& record) {
  // The output file's opening: emptied, never through a link.
  OutputFile file;
  if (!file.open(sideFilePath(outputPath), false)) return false;
  const QByteArray bytes = record.toBytes();
  return file.write(bytes.constData(), bytes.size()) == bytes.size();
}

QByteArray readSideFileBytes(const QString& outputPath) {
  QFile file(sideFilePath(outputPath));
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

std::optional<rg_CurlXiaZaiXinXiLei> readSideFile(const QString& outputPath) {
  const QByteArray bytes = readSideFileBytes(outputPath);
  // A missing or unreadable file yields empty bytes, which fail this check and give no record.
  if (!rg_CurlXiaZaiXinXiLei::looksLikeRecord(bytes)) return std::nullopt;
  rg_CurlXiaZaiXinXiLei record;
  record.readFrom(bytes);
  return record;
}

void deleteSideFile(const QString& outputPath) { QFile::remove(sideFilePath(outputPath)); }
