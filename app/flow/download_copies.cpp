#include "download_copies.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <optional>

#include "aria2_control_file.h"
#include "http_engine.h"
#include "side_file.h"
#include "text_util.h"

Q_LOGGING_CATEGORY(qvDownloadFiles, "quorval.files", QtInfoMsg)

namespace qv::flow {
namespace {

const QString kAria2Record = QStringLiteral(".aria2");
const QString kCurlRecord = QStringLiteral(".curldownload");
const QString kAria2Temporary = QStringLiteral("__temp");

struct NameParts {
  QString stem;
  QString suffix;  // from the last ".", or empty
};

NameParts partsOf(const QString& name) {
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot >= 0 ? NameParts{name.left(dot), name.mid(dot)} : NameParts{name, QString()};
}

// A record proves something only as a plain file of its own: one under a link is no record.
bool isOwnRecord(const QString& recordPath) {
  const QFileInfo info(recordPath);
  return info.isFile() && !info.isSymLink();
}

std::optional<uint64_t> aria2TotalLengthOf(const QString& path) {
  if (!isOwnRecord(path + kAria2Record)) return std::nullopt;
  QFile control(path + kAria2Record);
  if (!control.open(QIODevice::ReadOnly)) return std::nullopt;
  return qv::aria2::controlFileTotalLength(control.readAll());
}

// A file as long as its HTTP record's length (or longer) is whole, whatever the record says.
bool shorterThanRecorded(const QFileInfo& file, const rg_CurlXiaZaiXinXiLei& record) {
  return record.fileSize < 0 || file.size() < record.fileSize;
}

// aria2 may go on with the file at `path`: there is none, or it is an unfinished copy of `url`.
bool aria2MayWriteTo(const QString& path, const QString& url) {
  // aria2 saves its control file as "<name>.aria2__temp" and renames it to "<name>.aria2": a link
  // under either name would be written through or read as this download's.
  if (QFileInfo(path + kAria2Record).isSymLink() || QFileInfo(path + kAria2Record + kAria2Temporary).isSymLink())
    return false;
  const QFileInfo info(path);
  if (!info.exists() && !info.isSymLink()) return true;
  if (!info.isFile() || info.isSymLink()) return false;
  if (QFileInfo::exists(path + kAria2Record)) return true;  // aria2 checks its own record
  if (!isOwnRecord(sideFilePath(path))) return false;
  const std::optional<rg_CurlXiaZaiXinXiLei> record = readSideFile(path);
  return record && record->url == url && shorterThanRecorded(info, *record);
}

// What shows that the copy at `path` is this download's; empty when nothing does.
QString recordOfThisDownload(const QString& path, const QStringList& addresses, int64_t length) {
  const auto record = isOwnRecord(sideFilePath(path)) ? readSideFile(path) : std::nullopt;
  if (record && shorterThanRecorded(QFileInfo(path), *record)) {
    if (!record->url.isEmpty() && addresses.contains(record->url))
      return kCurlRecord + QStringLiteral(" naming this address");
    if (length >= 0 && record->fileSize == length)
      return kCurlRecord + QStringLiteral(" with this archive's length");
  }
  const std::optional<uint64_t> total = aria2TotalLengthOf(path);
  if (total && length >= 0 && *total == static_cast<uint64_t>(length))
    return kAria2Record + QStringLiteral(" with this archive's length");
  return QString();
}

// `path` names a file directly inside `folder` (both as the file system resolves them).
bool directlyIn(const QString& folder, const QString& path) {
  const QString folderPath = QDir(folder).canonicalPath();
  return !folderPath.isEmpty() && QFileInfo(path).absoluteDir().canonicalPath() == folderPath;
}

}  // namespace

QString aria2OutputName(const QString& folder, const QString& fileName, const QString& url) {
  if (!qv::isPlainFileName(fileName)) return fileName;
  QString path = QDir(folder).filePath(fileName);
  // Nothing usable among the numbered names: aria2 reports what it finds under the configured one.
  if (!firstUsableNumberedPath(path, [&url](const QString& candidate) { return aria2MayWriteTo(candidate, url); }))
    return fileName;
  return QFileInfo(path).fileName();
}

bool removeHttpRecordOfFinished(const QString& folder, const QString& completePath, const QStringList& addresses) {
  if (!directlyIn(folder, completePath)) return false;
  const QString recordPath = sideFilePath(completePath);
  if (!isOwnRecord(recordPath)) return false;
  const std::optional<rg_CurlXiaZaiXinXiLei> record = readSideFile(completePath);
  if (!record || record->url.isEmpty() || !addresses.contains(record->url)) return false;
  if (!QFile::remove(recordPath)) return false;
  qCInfo(qvDownloadFiles).noquote() << "removed the HTTP engine's record of a download aria2 finished:" << recordPath;
  return true;
}

QStringList removeUnfinishedCopies(const FinishedDownload& download) {
  if (!directlyIn(download.folder, download.completePath)) return {};
  const QDir folder(download.folder);
  const QFileInfo complete(download.completePath);
  const QString completeName = complete.fileName();
  const int64_t length = complete.isFile() ? complete.size() : -1;

  QList<QRegularExpression> patterns;
  for (const QString& name : download.names) {
    if (!qv::isPlainFileName(name)) continue;  // a name with a folder part would lead elsewhere
    const NameParts parts = partsOf(name);
    patterns << QRegularExpression(QStringLiteral("^%1(\\(\\d+\\))?%2$")
                                       .arg(QRegularExpression::escape(parts.stem),
                                            QRegularExpression::escape(parts.suffix)));
  }
  if (patterns.isEmpty()) return {};

  QStringList removed;
  for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
    if (entry == completeName) continue;
    bool named = false;
    for (const QRegularExpression& pattern : patterns) named = named || pattern.match(entry).hasMatch();
    if (!named) continue;
    const QString path = folder.filePath(entry);
    if (QFileInfo(path).isSymLink()) continue;
    const QString proof = recordOfThisDownload(path, download.addresses, length);
    if (proof.isEmpty()) continue;
    if (!QFile::remove(path)) continue;
    QFile::remove(path + kAria2Record);
    deleteSideFile(path);
    qCInfo(qvDownloadFiles).noquote() << "removed an unfinished copy of this download:" << path << "(" + proof + ")";
    removed << path;
  }
  return removed;
}

}  // namespace qv::flow
