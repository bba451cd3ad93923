#include "aria2_wrapper.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <mutex>
#include <string>

#include "aria2_control_file.h"
#include "failure_log.h"
#include "failure_reasons.h"
#include "message_pump.h"
#include "shell.h"
#include "text_util.h"

const QString gAria2ErrorTexts = QStringLiteral(
    "未知错误\r\n任务超时\r\n找不到资源\r\n指定数量的“资源未找到”错误\r\n下载失败，因为下载速度太慢\r\n网络问题\r\n"
    "还有未完成的下载\r\n当需要完成下载时，远程服务器不支持恢复\r\n磁盘空间不足\r\n块长度错误\r\n请勿下载相同文件\r\n"
    "请勿下载相同的信息散列的洪流\r\n文件已经存在\r\n重命名文件失败\r\n不能打开已有文件\r\n不能创建新的文件\r\n"
    "发生文件I/O错误\r\n无法创建目录\r\n名称解析失败\r\n无法解析该文档\r\nFTP命令失败\r\nHTTP响应超时或响应错误\r\n"
    "太多改变发生\r\nHTTP授权失败\r\n无法解析bencoded文件（通常是“种子”文件）\r\n“种子”文件被损坏或丢失的信息\r\n"
    "磁力链不正确\r\n不正确参数\r\n由于临时超载或维护，远程服务器无法处理请求\r\n无法解析RPC请求\r\n保留错误\r\n校验和失败");

rg_n1013* gAria2Wrapper = nullptr;

const QString rg_n1013::kStatusDownloading = QStringLiteral("正在下载");
const QString rg_n1013::kStatusPaused = QStringLiteral("暂停下载");
const QString rg_n1013::kNotInitialised = QStringLiteral("请先执行初始化");

namespace {

const QString kStatusEnded = QStringLiteral("任务结束");
const QString kStatusError = QStringLiteral("因错误而停止下载");
const QString kStatusRemoved = QStringLiteral("取消下载");
const QString kStatusFailed = QStringLiteral("下载异常");
const QString kStatusInterrupted = QStringLiteral("下载中断");
const QString kNoSpeed = QStringLiteral("0B/S");
const QString kNoTime = QStringLiteral("0:0:0");
const QString kZeroPercent = QStringLiteral("0%");
// Refusals that never reach aria2.
const QString kBadFileName = QStringLiteral("文件名无效");
const QString kNotWebAddress = qv::reason::notWebAddress();
constexpr int kUnknownErrorCode = 1;
constexpr int kBadArgumentCode = 28;  // aria2's "bad or unrecognised option or argument"

std::string utf8(const QString& text) { return qv::toUtf8(text).toStdString(); }

QString gidTextOf(aria2::A2Gid gid) { return QString::fromStdString(aria2::gidToHex(gid)); }

struct HandleDeleter {
  void operator()(aria2::DownloadHandle* handle) const { aria2::deleteDownloadHandle(handle); }
};
using HandlePtr = std::unique_ptr<aria2::DownloadHandle, HandleDeleter>;

QString firstFilePath(aria2::DownloadHandle& handle) {
  std::vector<aria2::FileData> files = handle.getFiles();
  if (files.empty()) return {};
  return qv::fromUtf8(QByteArray::fromStdString(files.front().path));
}

// aria2 also speaks ftp (and logs in anonymously) and other schemes; the program downloads over the web only.
bool isWebAddress(const QString& url) {
  qsizetype colon = url.indexOf(u':');
  if (colon <= 0 || url.mid(colon, 3) != QLatin1String("://")) return false;
  QStringView scheme = QStringView(url).left(colon);
  return scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 ||
         scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

bool idle(aria2::Session* session) {
  aria2::GlobalStat stat = aria2::getGlobalStat(session);
  return stat.numActive == 0 && stat.numWaiting == 0;
}

}  // namespace

rg_n1013::rg_n1013()
    : thread(std::make_shared<rg_XianChengLei>()), eventTarget_(qv::EventObject::create(this)) {
  bindThread();
}

rg_n1013::rg_n1013(const rg_n1013& other) : eventTarget_(qv::EventObject::create(this)) { copyFrom(other); }

rg_n1013& rg_n1013::operator=(const rg_n1013& other) {
  if (this != &other) copyFrom(other);
  return *this;
}

void rg_n1013::bindThread() {
  thread->onRun.bind(eventTarget_, [](const qv::EventContext& context) {
    return static_cast<rg_n1013*>(context.target)->threadProc();
  });
}

void rg_n1013::copyFrom(const rg_n1013& other) {
  session = other.session;
  options = other.options;
  sessionConfig = other.sessionConfig;
  libraryReady = other.libraryReady.load();
  threadStarted = other.threadStarted.load();
  gids = other.gids;
  tags = other.tags;
  urls = other.urls;
  statuses = other.statuses;
  running = other.running.load();
  lock = other.lock;
  thread = other.thread;
  errorTexts = other.errorTexts;
  record = other.record;
  reserved = other.reserved;
  extraText1 = other.extraText1;
  extraText2 = other.extraText2;
}

void rg_n1013::reset() {
  session = nullptr;
  options.clear();
  sessionConfig = aria2::SessionConfig();
  libraryReady = 0;
  threadStarted = 0;
  gids.clear();
  tags.clear();
  urls.clear();
  statuses.clear();
  running = 0;
  lock = rg_HuChiSuoLei();
  thread = std::make_shared<rg_XianChengLei>();
  bindThread();
  errorTexts.clear();
  record.reset();
  reserved = 0;
  extraText1.clear();
  extraText2.clear();
  refusals_.clear();
  unreported_.clear();
  ending_ = false;
  halted_ = false;
}

void rg_n1013::writeTo(qv::ByteWriter& w) const {
  w.writeI32(static_cast<int32_t>(reinterpret_cast<uintptr_t>(session)));
  w.writeI32(libraryReady.load());
  w.writeI32(threadStarted.load());
  w.writeTextList(gids);
  w.writeI32(static_cast<int32_t>(tags.size()));
  for (int32_t tag : tags) w.writeI32(tag);
  w.writeTextList(urls);
  w.writeTextList(statuses);
  w.writeI32(running.load());
  w.writeTextList(errorTexts);
  record.writeTo(w);
  w.writeI32(reserved);
  w.writeText(extraText1);
  w.writeText(extraText2);
}

void rg_n1013::readFrom(qv::ByteReader& r) {
  // The handle and the three state flags describe a live session; a stream cannot bring one back.
  int32_t ignored = 0;
  r.readI32(ignored);
  r.readI32(ignored);
  r.readI32(ignored);
  r.readTextList(gids);
  int32_t count = 0;
  tags.clear();
  if (r.readI32(count)) {
    for (int32_t i = 0; i < count; ++i) {
      int32_t tag = 0;
      if (!r.readI32(tag)) break;
      tags.append(tag);
    }
  }
  r.readTextList(urls);
  r.readTextList(statuses);
  r.readI32(ignored);
  r.readTextList(errorTexts);
  record.readFrom(r);
  r.readI32(reserved);
  r.readText(extraText1);
  r.readText(extraText2);
}

int32_t rg_n1013::initEngine(const QString& userAgent, const QString& peerIdPrefix, const QString& text1,
                             const QString& text2) {
  auto appendOptions = [&] {
    const std::pair<QString, QString> entries[] = {
        {QStringLiteral("timeout"), QStringLiteral("60")},
        {QStringLiteral("max-concurrent-downloads"), QString::number(99)},
        {QStringLiteral("max-overall-download-limit"), QString::number(0) + u'M'},
        {QStringLiteral("disk-cache"), QString::number(64) + u'M'},
        {QStringLiteral("disable-ipv6"), QStringLiteral("false")},
        {QStringLiteral("user-agent"), userAgent},
        {QStringLiteral("peer-id-prefix"), peerIdPrefix},
        {QStringLiteral("check-certificate"), QStringLiteral("true")},
        {QStringLiteral("enable-rpc"), QStringLiteral("false")},
        {QStringLiteral("rpc-listen-port"), QString::number(46821)},
        {QStringLiteral("rpc-allow-origin-all"), QStringLiteral("true")},
        {QStringLiteral("rpc-listen-all"), QStringLiteral("true")},
        // None of the user's own aria2 configuration: its queue, session file and hook commands stay with the
        // user's aria2c, and a bad value there does not turn this engine off.
        {QStringLiteral("no-conf"), QStringLiteral("true")},
    };
    for (const auto& [key, value] : entries) options.emplace_back(utf8(key), utf8(value));
  };

  std::lock_guard guard(lock);
  if (libraryReady.load() && session) {
    // Started before: keep the library, replace the session.
    appendOptions();
    aria2::sessionFinal(session);
    session = aria2::sessionNew(options, sessionConfig);
    libraryReady = session ? 1 : 0;
    return libraryReady.load();
  }

  int initResult = aria2::libraryInit();
  if (initResult == 0) {
    pumpMessages();
    sessionConfig.downloadEventCallback = &rg_n1013::onDownloadEvent;
    sessionConfig.keepRunning = true;
    appendOptions();
    session = aria2::sessionNew(options, sessionConfig);
    libraryReady = session ? 1 : 0;
    errorTexts.clear();
    // Every CR and every LF separates.
    for (const QString& part : QString(gAria2ErrorTexts).replace(u'\r', u'\n').split(u'\n')) {
      QString row = qv::trimBoth(part);
      if (!row.isEmpty()) errorTexts.append(row);
    }
    extraText1 = text1;
    extraText2 = text2;
  }
  gAria2Wrapper = this;
  return initResult == 0 && session ? 1 : 0;
}

QString rg_n1013::addDownload(const QString& url, const QString& folder, const QString& fileName,
                              const QString& headerText, int32_t continueDownload, int32_t maxConnectionPerServer,
                              int32_t split, int32_t minSplitSizeMB, int32_t deleteExisting) {
  if (!libraryReady.load()) return kNotInitialised;
  std::lock_guard guard(lock);
  if (!session || ending_.load()) return kNotInitialised;  // the session has ended
  if (idle(session)) clearLists();

  aria2::A2Gid gid = 0;
  if (!isWebAddress(url)) {
    refuse(url, kNotWebAddress, 0);
  } else if (!fileName.isEmpty() && !qv::isPlainFileName(fileName)) {
    // The configured name becomes a path inside the download folder; an empty one leaves the name to aria2.
    refuse(url, kBadFileName, 0);
  } else {
    QString target = folder.isEmpty() ? getDesktopFolder() : folder;
    if (deleteExisting && !fileName.isEmpty()) {
      QString path = target;
      if (!path.endsWith(u'/')) path += u'/';
      QFile::remove(path + fileName);
    }
    aria2::KeyVals downloadOptions = {
        {"dir", utf8(target)},
        {"out", utf8(fileName)},
        {"header", utf8(headerText)},
        {"continue", continueDownload ? "true" : "false"},
        {"file-allocation", "falloc"},
        {"max-download-limit", std::to_string(0)},
        {"max-connection-per-server", std::to_string(maxConnectionPerServer)},
        {"split", std::to_string(split)},
        {"min-split-size", std::to_string(minSplitSizeMB) + "M"},
    };
    qv::aria2::discardUnreadableControlFile(target, fileName);
    int result = aria2::addUri(session, &gid, {utf8(url)}, downloadOptions, -1);
    // aria2 refused it (bad option value), or took it without making a download of it (an address it cannot
    // use gives success and no id): nothing will ever report on it otherwise.
    if (result < 0 || gid == 0) {
      gid = 0;
      refuse(url, errorTextOf(kBadArgumentCode), kBadArgumentCode);
    } else {
      unreported_.insert(gidTextOf(gid), url);
    }
  }

  running = 1;
  if (!threadStarted.load()) {
    threadStarted = 1;
    pumpMessages();
    if (!thread->start()) {
      // The previous loop has ended but its thread is still on its way out: let it finish, then start anew.
      thread->stop();
      thread->start();
    }
  }
  QString gidText = gidTextOf(gid);
  gids.append(gidText);
  tags.append(0);
  urls.append(url);
  statuses.append(kStatusDownloading);
  return gidText;
}

void rg_n1013::refuse(const QString& url, const QString& errorText, int code) {
  refusals_.append({url, errorText, code});
}

void rg_n1013::deliverRefusals() {
  while (!refusals_.isEmpty() && running.load()) {
    Refusal refusal = refusals_.takeFirst();
    finish(gidTextOf(0), QString(), 0, 0, kZeroPercent, kStatusFailed, 0, refusal.code, refusal.errorText,
           refusal.url);
  }
}

QString rg_n1013::errorTextOf(int code) const {
  return code >= 1 && code <= errorTexts.size() ? errorTexts[code - 1] : QString();
}

void rg_n1013::finish(const QString& gidText, const QString& path, int64_t total, int64_t completed,
                      const QString& percentText, const QString& statusText, int32_t tag, int code,
                      const QString& errorText, const QString& url) {
  // The zero id stands for refusals, each of which is reported once where it is made.
  if (gidText != gidTextOf(0) && unreported_.remove(gidText) == 0) return;
  if (!errorText.isEmpty()) {
    // Never the headers: they may carry cookies.
    QString what = code != 0 ? QStringLiteral("code %1 %2").arg(code).arg(errorText) : errorText;
    qCWarning(qvFailure).noquote() << "aria2 download failed:" << what << "url" << qv::loggableUrl(url);
  }
  raiseFinished(gidText, path, total, formatByteSize(total), completed, kNoSpeed, percentText, statusText, kNoTime,
                tag, errorText, url);
}

// A download can leave aria2's active and waiting lists without a callback that ends it (aria2 gives up on an
// address it cannot use, or a download without length completes): report it from what aria2 kept of it.
void rg_n1013::reportVanished() {
  if (unreported_.isEmpty()) return;
  const QStringList ids = unreported_.keys();
  for (const QString& gidText : ids) {
    HandlePtr handle(aria2::getDownloadHandle(session, aria2::hexToGid(utf8(gidText))));
    QString url;
    int32_t tag = lookupDownload(gidText, url);
    if (url.isEmpty()) url = unreported_.value(gidText);
    if (!handle) {
      finish(gidText, QString(), 0, 0, kZeroPercent, kStatusFailed, tag, kUnknownErrorCode,
             errorTextOf(kUnknownErrorCode), url);
      continue;
    }
    aria2::DownloadStatus status = handle->getStatus();
    if (status == aria2::DOWNLOAD_ACTIVE || status == aria2::DOWNLOAD_WAITING || status == aria2::DOWNLOAD_PAUSED) {
      continue;
    }
    int64_t total = handle->getTotalLength();
    int64_t completed = handle->getCompletedLength();
    QString path = firstFilePath(*handle);
    if (status == aria2::DOWNLOAD_COMPLETE) {
      finish(gidText, path, total, completed, QStringLiteral("100%"), kStatusEnded, tag, 0, QString(), url);
      continue;
    }
    int code = handle->getErrorCode();
    if (code < 1 || code > 32) code = kUnknownErrorCode;
    QString percent = total > 0 && completed > 0 ? formatPercent(completed, total) : kZeroPercent;
    finish(gidText, path, total, completed, percent, completed > 0 ? kStatusInterrupted : kStatusFailed, tag, code,
           errorTextOf(code), url);
  }
}

int32_t rg_n1013::pauseDownload(const QString& gidText) {
  std::lock_guard guard(lock);
  setStatusText(gidText, kStatusPaused);
  if (!session || halted_) return 0;  // no session, or one that endSession has ended
  aria2::A2Gid gid = aria2::hexToGid(utf8(gidText));
  return aria2::pauseDownload(session, gid, true) == 0 ? 1 : 0;
}

void rg_n1013::pauseAll() {
  std::lock_guard guard(lock);
  for (qsizetype i = 0; i < gids.size(); ++i) {
    if (!gids[i].isEmpty()) pauseDownload(QString(gids[i]));
  }
}

int32_t rg_n1013::endSession(int32_t timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
  // From one of the events' handlers the session is inside run(): it cannot end here.
  if (loopThread_.load() == std::this_thread::get_id()) return 0;
  ending_ = true;
  running = 0;  // the loop leaves at its next check and no longer touches the session

  // The loop holds `lock` for one engine step, or longer while a handler of its events runs.
  while (!lock.try_lock()) {
    if (Clock::now() >= deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::lock_guard guard(lock, std::adopt_lock);
  if (!session || halted_) return 0;

  // A paused download writes its control file when its connections have closed; the halt then ends the
  // engine's run, which writes the control files of whatever is left.
  pauseAll();
  aria2::shutdown(session, true);
  int result = 1;
  while (result == 1 && Clock::now() < deadline) result = aria2::run(session, aria2::RUN_ONCE);
  halted_ = true;
  libraryReady = 0;
  // The session is not finalised: the halt has written the control files, and the halted session stays with
  // the wrapper until the process ends.
  return result == 1 ? 0 : 1;  // out of time: what is left is taken by the process end
}

int rg_n1013::findGid(const QString& gidText) const { return static_cast<int>(gids.indexOf(gidText)); }

void rg_n1013::setStatusText(const QString& gidText, const QString& statusText) {
  std::lock_guard guard(lock);
  int i = findGid(gidText);
  if (i >= 0 && i < statuses.size()) statuses[i] = statusText;
}

QString rg_n1013::getStatusText(const QString& gidText) {
  rg_n1013* self = gAria2Wrapper;
  if (!self) return {};
  std::lock_guard guard(self->lock);
  int i = self->findGid(gidText);
  return i >= 0 && i < self->statuses.size() ? self->statuses[i] : QString();
}

int32_t rg_n1013::lookupDownload(const QString& gidText, QString& url) {
  std::lock_guard guard(lock);
  int i = findGid(gidText);
  if (i < 0 || i >= tags.size() || i >= urls.size()) return 0;
  url = urls[i];
  return tags[i];
}

void rg_n1013::clearLists() {
  gids.clear();
  tags.clear();
  urls.clear();
  statuses.clear();
}

int32_t rg_n1013::threadProc() {
  runLoop();
  return 0;
}

int32_t rg_n1013::runLoop() {
  loopThread_ = std::this_thread::get_id();
  bool held = false;
  while (running.load()) {
    lock.lock();
    held = true;
    if (!session || ending_.load()) break;
    deliverRefusals();
    reportVanished();
    if (idle(session)) break;
    if (aria2::run(session, aria2::RUN_ONCE) != 1) {
      lock.unlock();
      held = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    for (aria2::A2Gid gid : aria2::getActiveDownload(session)) {
      if (!running.load()) break;
      HandlePtr handle(aria2::getDownloadHandle(session, gid));
      if (!handle) continue;
      QString gidText = gidTextOf(gid);
      int64_t total = handle->getTotalLength();
      int64_t completed = handle->getCompletedLength();
      int32_t speed = handle->getDownloadSpeed();
      QString path = firstFilePath(*handle);
      QString url;
      int32_t tag = lookupDownload(gidText, url);
      raiseProgress(gidText, path, total, formatByteSize(total), completed, formatSpeed(speed),
                    formatPercent(completed, total), kStatusDownloading, formatDuration(speed, total, completed),
                    tag, url);
    }
    lock.unlock();
    held = false;
  }
  running = 0;
  threadStarted = 0;
  loopThread_ = std::thread::id();
  if (held) lock.unlock();
  return 0;
}

int rg_n1013::onDownloadEvent(aria2::Session*, aria2::DownloadEvent, aria2::A2Gid gid, void*) {
  rg_n1013* self = gAria2Wrapper;
  if (!self || self->ending_.load()) return 0;
  std::lock_guard guard(self->lock);
  if (!self->session) return 0;
  HandlePtr handle(aria2::getDownloadHandle(self->session, gid));
  if (!handle) return 0;

  QString gidText = gidTextOf(gid);
  int64_t total = handle->getTotalLength();
  int64_t completed = handle->getCompletedLength();
  QString path = firstFilePath(*handle);
  QString url;
  int32_t tag = self->lookupDownload(gidText, url);

  aria2::DownloadStatus status = handle->getStatus();
  QString statusText;
  switch (status) {
    case aria2::DOWNLOAD_PAUSED: statusText = kStatusPaused; break;
    case aria2::DOWNLOAD_ERROR: statusText = kStatusError; break;
    case aria2::DOWNLOAD_REMOVED: statusText = kStatusRemoved; break;
    default:
      statusText = self->getStatusText(gidText);
      if (statusText == kStatusDownloading) statusText = kStatusEnded;
      break;
  }

  int code = handle->getErrorCode();
  bool hasError = code >= 1 && code <= 32;
  QString errorText = hasError ? self->errorTextOf(code) : QString();
  QString totalText = formatByteSize(total);

  if (total <= 0) {
    if (hasError) self->finish(gidText, path, total, completed, kZeroPercent, kStatusFailed, tag, code, errorText, url);
  } else if (!path.isEmpty() && completed != 0 && completed == total) {
    self->finish(gidText, path, total, completed, QStringLiteral("100%"), statusText, tag, hasError ? code : 0,
                 errorText, url);
    aria2::GlobalStat stat = aria2::getGlobalStat(self->session);
    if (stat.numActive + stat.numWaiting < 2) self->clearLists();
  } else if (!path.isEmpty() && completed != 0) {
    if (hasError) {
      self->finish(gidText, path, total, completed, formatPercent(completed, total), kStatusInterrupted, tag, code,
                   errorText, url);
    }
  } else if (hasError) {
    // Failed after the length was known but before any byte arrived (the handle still reads active inside
    // the error event): without a finished event the caller would wait for this download forever.
    self->finish(gidText, path, total, completed, kZeroPercent, kStatusFailed, tag, code, errorText, url);
  } else {
    self->raiseProgress(gidText, path, total, totalText, completed, kNoSpeed, kZeroPercent, statusText,
                        QStringLiteral("0:0:1"), tag, url);
  }
  return 0;
}

int32_t rg_n1013::raiseProgress(const QString& gidText, const QString& path, int64_t total, const QString& totalText,
                                int64_t completed, const QString& speedText, const QString& percentText,
                                const QString& statusText, const QString& remainingText, int32_t tag,
                                const QString& url) {
  return onProgress.raise(this, gidText, path, total, totalText, completed, speedText, percentText, statusText,
                          remainingText, tag, url);
}

int32_t rg_n1013::raiseFinished(const QString& gidText, const QString& path, int64_t total, const QString& totalText,
                                int64_t completed, const QString& speedText, const QString& percentText,
                                const QString& statusText, const QString& remainingText, int32_t tag,
                                const QString& errorText, const QString& url) {
  return onFinished.raise(this, gidText, path, total, totalText, completed, speedText, percentText, statusText,
                          remainingText, tag, errorText, url);
}

rg_n1013::~rg_n1013() {
  running = 0;
  threadStarted = 0;
  libraryReady = 0;
  reserved = 0;
  // Waits for the loop to return if it is running this instance.
  eventTarget_->detach();
  pauseAll();
  thread->stop();
  {
    std::lock_guard guard(lock);
    clearLists();
    errorTexts.clear();
    refusals_.clear();
    unreported_.clear();
  }
  onProgress.unbind();
  onFinished.unbind();
  if (gAria2Wrapper == this) gAria2Wrapper = nullptr;
}
