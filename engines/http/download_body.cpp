// Between the probe and the body, and after the download (transfer thread).
#include <sys/stat.h>

#include <QFile>
#include <QRegularExpression>

#include "failure_reasons.h"
#include "http_engine.h"
#include "side_file.h"
#include "text_util.h"

namespace {

// What the folder listing shows at the path, links not followed.
struct Listed {
  int64_t size = -1;       // -1: nothing there
  bool plainFile = false;  // a regular file, not a link nor a folder
  bool link = false;
};

// A folder, a link or another non-file counts as present with size 0, so the download takes a
// numbered name instead of failing to open it or writing through it.
Listed listedAt(const QString& path) {
  struct stat st {};
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return {};
  if (!S_ISREG(st.st_mode)) return {0, false, S_ISLNK(st.st_mode)};
  return {static_cast<int64_t>(st.st_size), true, false};
}

// A link under the side file's name would take the record's bytes elsewhere: the name is taken.
bool sideFileNameTaken(const QString& outputPath) { return listedAt(sideFilePath(outputPath)).link; }

constexpr long kBodyBufferSize = 512 * 1024;

enum class Outcome { Fresh, FreshUnique, Resume };

// Why a probe gave no body to download; empty when the body may start.
QString probeFailureText(const rg_CurlChuanShuLei& transfer, long status) {
  if (transfer.curlResult != CURLE_OK) return qv::reason::fromCurl(transfer.curlResult);
  if (status == 0) return qv::reason::noAnswer();
  if (status < 200 || status > 399) return qv::reason::serverStatus(static_cast<int32_t>(status));
  return QString();
}

// Why a body that ran did not arrive whole; empty when it did. `downloaded` is the size on
// disk, `announced` the size the probe announced (-1: none).
QString bodyFailureText(const rg_CurlChuanShuLei& transfer, long status, int64_t downloaded, int64_t announced) {
  if (transfer.keptFileWhole) return QString();
  if (transfer.curlResult == CURLE_WRITE_ERROR && transfer.outputFile.lastError() == 0 &&
      transfer.refusedStatus != 0) {
    const auto refused = static_cast<int32_t>(transfer.refusedStatus);
    return refused >= 400 ? qv::reason::serverStatus(refused) : qv::reason::resumeNotHonoured(refused);
  }
  if (transfer.curlResult == CURLE_PARTIAL_FILE) return qv::reason::bodyCutShort(downloaded, announced);
  if (transfer.curlResult != CURLE_OK)
    return qv::reason::fromCurl(transfer.curlResult, transfer.outputFile.lastError());
  if (status >= 400) return qv::reason::serverStatus(static_cast<int32_t>(status));
  if (announced >= 0 && downloaded != announced) return qv::reason::bodyCutShort(downloaded, announced);
  return QString();
}

// The length a 416 answer gives for the whole file ("Content-Range: bytes */N"); -1 when it gives none.
int64_t unsatisfiedRangeLength(const QStringList& headerLines) {
  static const QRegularExpression form(QStringLiteral("^content-range:\\s*bytes\\s+\\*/(\\d{1,18})\\s*$"),
                                       QRegularExpression::CaseInsensitiveOption);
  int64_t length = -1;
  for (const QString& line : headerLines) {
    const QRegularExpressionMatch match = form.match(line.trimmed());
    if (match.hasMatch()) length = match.captured(1).toLongLong();
  }
  return length;
}

Outcome decide(const rg_CurlXiaZaiXinXiLei& record, bool plainFile) {
  if (sideFileNameTaken(record.filePath)) return Outcome::FreshUnique;
  if (record.downloaded == -1) return Outcome::Fresh;
  if (!plainFile || record.resumable == 0) return Outcome::FreshUnique;
  const std::optional<rg_CurlXiaZaiXinXiLei> stored = readSideFile(record.filePath);
  if (!stored || stored->fileSize != record.fileSize || stored->url != record.url) return Outcome::FreshUnique;
  if (record.downloaded == record.fileSize) {
    deleteSideFile(record.filePath);
    return Outcome::FreshUnique;
  }
  return Outcome::Resume;
}

}  // namespace

bool firstUsableNumberedPath(QString& path, const std::function<bool(const QString&)>& usable) {
  const qsizetype slash = path.lastIndexOf(u'/');
  const qsizetype dot = path.lastIndexOf(u'.');
  const bool insertBeforeDot = dot >= 0 && dot > slash;
  const QString folder = path.left(slash + 1);
  const QString stem = insertBeforeDot ? path.mid(slash + 1, dot - slash - 1) : path.mid(slash + 1);
  const QString extension = insertBeforeDot ? path.mid(dot) : QString();
  QString candidate = path;
  for (int n = 1; !usable(candidate); ++n) {
    // A bound, so that no name (nor a file system that answers oddly) keeps the search going.
    if (n > kMaxNumberedNames) return false;
    const QString tail = QStringLiteral("(") + QString::number(n) + QStringLiteral(")") + extension;
    const qsizetype room = kMaxFileNameBytes - tail.toUtf8().size();
    candidate = folder + (room > 0 ? fitFileName(stem, room) : stem) + tail;
  }
  path = candidate;
  return true;
}

bool makeUniquePath(QString& path) {
  return firstUsableNumberedPath(
      path, [](const QString& candidate) { return listedAt(candidate).size == -1 && !sideFileNameTaken(candidate); });
}

int32_t rg_GaoBingFaWangLaoFangWenLei::beginDownloadBody(rg_CurlChuanShuLei& transfer) {
  CURL* h = transfer.easyHandle();
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // A probe that libcurl ended with an error (redirect loop, refused protocol, broken
  // answer) gives no body to fetch either: asking again would only fail again.
  transfer.failureText = probeFailureText(transfer, status);
  if (!transfer.failureText.isEmpty()) {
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
  // A path ending in the separator (an empty file name) lists nothing.
  const Listed existing = record->filePath.endsWith(u'/') ? Listed{} : listedAt(record->filePath);
  record->downloaded = existing.size;

  const Outcome outcome = decide(*record, existing.plainFile);
  transfer.rangeRequested = false;
  transfer.answerChecked = false;
  if (outcome == Outcome::Resume) {
    const QByteArray range = QByteArray::number(static_cast<qlonglong>(record->downloaded)) + '-';
    curl_easy_setopt(h, CURLOPT_RANGE, range.constData());
    transfer.rangeRequested = true;
  } else if (outcome == Outcome::FreshUnique && !makeUniquePath(record->filePath)) {
    transfer.failureText = qv::reason::noFreeFileName(kMaxNumberedNames);
    transfer.path = QString();
    return 0;
  }

  transfer.outputFile.close();
  if (!transfer.outputFile.open(record->filePath, outcome == Outcome::Resume)) {
    const int error = transfer.outputFile.lastError();
    if (record->filePath.endsWith(u'/'))
      transfer.failureText = qv::reason::emptyFileName();
    else if (qv::reason::isLackOfSpace(error))
      transfer.failureText = qv::reason::diskFull();
    else
      transfer.failureText = qv::reason::createFileFailed(error);
    transfer.path = QString();
    return 0;
  }
  transfer.outputFile.seekToEnd();
  transfer.outputCreated = outcome != Outcome::Resume;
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
  transfer.errorBuffer[0] = '\0';
  transfer.curlResult = CURLE_OK;

  writeSideFile(record->filePath, *record);

  CURLM* m = multi.load();
  curl_multi_remove_handle(m, h);
  curl_multi_add_handle(m, h);
  return 1;
}

int32_t rg_GaoBingFaWangLaoFangWenLei::restartRefusedResume(rg_CurlChuanShuLei& transfer) {
  if (!transfer.rangeRequested || !transfer.outputFile.isOpen()) return 0;
  CURL* h = transfer.easyHandle();
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status != 416) return 0;
  // "bytes */N" with N the kept length: a download without a length that ended whole and was
  // asked to go on. Every kept byte is the file; nothing is fetched again.
  const int64_t kept = transfer.outputFile.size();
  const int64_t announced = transfer.record ? transfer.record->fileSize : -1;
  if (kept > 0 && unsatisfiedRangeLength(transfer.headerLines) == kept && (announced < 0 || announced == kept)) {
    transfer.keptFileWhole = true;
    return 0;
  }
  // The server has no such range: the kept bytes belong to a file it no longer serves. Start
  // over from byte 0, once; the side file is written anew for the fresh body.
  if (!transfer.outputFile.truncateToStart()) return 0;
  curl_easy_setopt(h, CURLOPT_RANGE, static_cast<const char*>(nullptr));
  transfer.rangeRequested = false;
  transfer.answerChecked = false;
  transfer.refusedStatus = 0;
  transfer.outputCreated = true;
  transfer.headerLines.clear();
  transfer.errorBuffer[0] = '\0';
  transfer.curlResult = CURLE_OK;
  if (transfer.record) {
    transfer.record->downloaded = 0;
    writeSideFile(transfer.path, *transfer.record);
  }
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

  // The kept file is the whole file: reported as the answer that would have brought it.
  if (transfer.keptFileWhole) result.statusCode = 200;

  if (const auto& record = transfer.record) {
    result.fileSize = record->fileSize;
    record->downloaded = transfer.outputFile.isOpen() ? transfer.outputFile.size() : -1;
    if (!result.filePath.isEmpty()) {
      transfer.failureText = bodyFailureText(transfer, status, record->downloaded, record->fileSize);
      // A download without an announced length is complete when its body ended without a failure.
      const bool complete = record->downloaded == record->fileSize ||
                            (record->fileSize < 0 && record->downloaded >= 0 && transfer.failureText.isEmpty());
      if (complete)
        deleteSideFile(result.filePath);
      else
        writeSideFile(result.filePath, *record);
      if (!transfer.failureText.isEmpty() && transfer.outputCreated && record->downloaded == 0) {
        // Nothing arrived in a file made for this download: leave no empty file (nor its
        // record) behind, or later starts would number their files around it.
        transfer.outputFile.close();
        QFile::remove(result.filePath);
        deleteSideFile(result.filePath);
      }
    }
  }
  if (result.filePath.isEmpty() && transfer.failureText.isEmpty())
    transfer.failureText = qv::reason::nothingSaved();
  transfer.outputFile.close();
}
