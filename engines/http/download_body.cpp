// Between the probe and the body, and after the download (transfer thread).
#include <sys/stat.h>

#include <QFile>

#include "http_engine.h"
#include "side_file.h"
#include "text_util.h"

namespace {

// Size of what the folder listing shows at the path; -1 when there is nothing. A folder
// (or other non-file) counts as present with size 0, so the download takes a numbered
// name instead of failing to open it.
int64_t existingFileSize(const QString& path) {
  struct stat st {};
  // A path ending in the separator (an empty file name) lists nothing.
  if (path.endsWith(u'/')) return -1;
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

bool somethingExists(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

constexpr long kBodyBufferSize = 512 * 1024;

enum class Outcome { Fresh, FreshUnique, Resume };

Outcome decide(const rg_CurlXiaZaiXinXiLei& record) {
  if (record.downloaded == -1) return Outcome::Fresh;
  if (record.resumable == 0) return Outcome::FreshUnique;
  const QByteArray bytes = readSideFileBytes(record.filePath);
  if (!rg_CurlXiaZaiXinXiLei::looksLikeRecord(bytes)) return Outcome::FreshUnique;
  rg_CurlXiaZaiXinXiLei stored;
  stored.readFrom(bytes);
  if (stored.fileSize != record.fileSize || stored.url != record.url) return Outcome::FreshUnique;
  if (record.downloaded == record.fileSize) {
    deleteSideFile(record.filePath);
    return Outcome::FreshUnique;
  }
  return Outcome::Resume;
}

}  // namespace

void makeUniquePath(QString& path) {
  const qsizetype dot = path.lastIndexOf(u'.');
  const qsizetype slash = path.lastIndexOf(u'/');
  const bool insertBeforeDot = dot >= 0 && dot > slash;
  QString candidate = path;
  for (int n = 1; somethingExists(candidate); ++n) {
    const QString number = QStringLiteral("(") + QString::number(n) + QStringLiteral(")");
    candidate = insertBeforeDot ? path.left(dot) + number + path.mid(dot) : path + number;
  }
  path = candidate;
}

int32_t rg_GaoBingFaWangLaoFangWenLei::beginDownloadBody(rg_CurlChuanShuLei& transfer) {
  CURL* h = transfer.easyHandle();
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 399) {
    transfer.path = QString();
    return 0;
  }
  auto record = std::make_shared<rg_CurlXiaZaiXinXiLei>();
  transfer.record = record;
  record->headers = transfer.headerLines;
  for (const QString& line : transfer.headerLines) {
    if (qv::startsWithNoCase(line, QStringLiteral("Accept-Ranges"))) {
      record->resumable = 1;
      break;
    }
  }
  record->createdAt = currentOleDate();
  curl_off_t length = 0;
  curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  record->fileSize = length;
  record->filePath = transfer.path + transfer.getFileName();
  record->url = transfer.getEffectiveUrl();
  record->downloaded = existingFileSize(record->filePath);

  const Outcome outcome = decide(*record);
  transfer.rangeRequested = false;
  transfer.answerChecked = false;
  if (outcome == Outcome::Resume) {
    const QByteArray range = QByteArray::number(static_cast<qlonglong>(record->downloaded)) + '-';
    curl_easy_setopt(h, CURLOPT_RANGE, range.constData());
    transfer.rangeRequested = true;
  } else if (outcome == Outcome::FreshUnique) {
    makeUniquePath(record->filePath);
  }

  transfer.outputFile.close();
  if (!transfer.outputFile.open(record->filePath, outcome == Outcome::Resume)) {
    transfer.path = QString();
    return 0;
  }
  transfer.outputFile.seekToEnd();
  transfer.path = record->filePath;
  transfer.headerLines.clear();

  transfer.enableProgress();
  if (curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK)
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &rg_CurlChuanShuLei::curlTransferProgress);
  if (curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer) == CURLE_OK)
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &rg_CurlChuanShuLei::curlWriteToFile);
  curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 0L);
  // Larger receive blocks: fewer callbacks and writes for a large body.
  curl_easy_setopt(h, CURLOPT_BUFFERSIZE, kBodyBufferSize);

  writeSideFile(record->filePath, *record);

  CURLM* m = multi.load();
  curl_multi_remove_handle(m, h);
  curl_multi_add_handle(m, h);
  return 1;
}

void buildDownloadResult(rg_CurlChuanShuLei& transfer, rg_WangLaoXiaZaiXiangYingLei& result) {
  CURL* h = transfer.easyHandle();
  result.url = transfer.getEffectiveUrl();
  result.headers = transfer.headerLines;
  for (const QString& line : transfer.headerLines) {
    if (qv::startsWithNoCase(line, QStringLiteral("Set-Cookie:"))) {
      if (!result.cookies.isEmpty()) result.cookies += QStringLiteral("; ");
      result.cookies += qv::trimBoth(line.mid(11));
    } else if (qv::startsWithNoCase(line, QStringLiteral("Location:"))) {
      result.redirectUrl = qv::trimBoth(line.mid(9));
    }
  }
  long redirects = 0;
  curl_easy_getinfo(h, CURLINFO_REDIRECT_COUNT, &redirects);
  result.redirectCount = static_cast<int32_t>(redirects);
  result.fileName = transfer.getFileName();
  result.filePath = transfer.path;
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  result.statusCode = static_cast<int32_t>(status);
  curl_off_t totalTime = 0;
  curl_easy_getinfo(h, CURLINFO_TOTAL_TIME_T, &totalTime);
  result.totalTime = totalTime;
  curl_off_t speed = 0;
  curl_easy_getinfo(h, CURLINFO_SPEED_DOWNLOAD_T, &speed);
  result.averageSpeed = speed;

  if (const auto& record = transfer.record) {
    result.fileSize = record->fileSize;
    record->downloaded = transfer.outputFile.isOpen() ? transfer.outputFile.size() : -1;
    if (!result.filePath.isEmpty()) {
      if (record->downloaded == record->fileSize)
        deleteSideFile(result.filePath);
      else
        writeSideFile(result.filePath, *record);
    }
  }
  transfer.outputFile.close();
}
