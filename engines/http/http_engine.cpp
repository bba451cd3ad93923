/*
 * Runs HTTP transfers on libcurl's multi interface with two threads that share state under `lock`.
 * start builds the multi handle and a pool of transfers keyed by easy handle, then starts both
 * threads. The dispatcher pairs the front task with an idle handle, sets it up and queues the
 * handle in pendingHandles. The transfer thread alone adds those handles, performs and reads
 * finished messages; finishTransfer raises the events, moves a download from its probe to its
 * body, and recycles the handle. stop releases one stopSignal permit per loop, ends both threads
 * and tears the pool down under the lock.
 */
#include "http_engine.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>

#include "failure_log.h"
#include "resolved_download.h"
#include "text_util.h"

namespace {

// The folder of the running program, ending with "/".
QString ownFolder() {
  // On Linux this link names the running executable, so its folder is the program's folder.
  const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
  QString folder = QFileInfo(exe).absolutePath();
  if (!folder.endsWith(u'/')) folder += u'/';
  return folder;
}

// Words of libcurl's error text that look like addresses lose their query and user info.
QString loggableText(const QString& text) {
  // Splits and rejoins on single spaces, so spacing is kept and only words containing "://"
  // change.
  QStringList words = text.split(u' ');
  for (QString& word : words)
    if (word.contains(QStringLiteral("://"))) word = qv::loggableUrl(word);
  return words.join(u' ');
}

// One line on standard error for a download that did not arrive whole; never a cookie.
void logFailedDownload(const rg_CurlChuanShuLei& transfer, const QString& url,
                       const rg_WangLaoXiaZaiXiangYingLei& result) {
  // With CURLE_OK the failure came from the engine's own checks, so libcurl's part reads "none".
  const QString curlText = transfer.curlResult == CURLE_OK ? QStringLiteral("none")
                                                            : loggableText(transfer.curlErrorText());
  qCWarning(qvFailure).noquote() << "HTTP download failed:" << qv::loggableUrl(url) << "status"
                                 << result.statusCode << "libcurl:" << curlText << "reason:"
                                 << loggableText(transfer.failureText);
}

// The current thread stopped the engine from inside a handler of the transfer loop.
thread_local bool tStoppedFromHandler = false;

}  // namespace

rg_GaoBingFaWangLaoFangWenLei::rg_GaoBingFaWangLaoFangWenLei() = default;

rg_GaoBingFaWangLaoFangWenLei::~rg_GaoBingFaWangLaoFangWenLei() {
  // Stopping first ends the threads that raise the events, so no handler runs while they are
  // unbound.
  stop();
  onWebAccessFinished.unbind();
  onDownloadFinished.unbind();
  onDownloadProgress.unbind();
}

int32_t rg_GaoBingFaWangLaoFangWenLei::start(int32_t argument) {
  // A non-null multi handle means running, so a second start changes nothing.
  if (multi.load()) return 0;
  CURLM* m = curl_multi_init();
  if (!m) return 0;  // nothing can run without a multi handle
  multi.store(m);
  poolSize.store(10);
  startArgument.store(argument);
  // Each pooled transfer gets its easy handle now; the map owns it, keyed by that handle, and each
  // starts idle.
  for (int32_t built = 0; built < poolSize.load(); ++built) {
    auto transfer = std::make_shared<rg_CurlChuanShuLei>();
    transfer->holder().ensureHandle();
    CURL* h = transfer->easyHandle();
    idleHandles.push_back(h);
    transfers[h] = std::move(transfer);
  }
  pollInterval = 100;
  // Drains permits left by an earlier stop so the new loops do not end at once. For example, a
  // transfer loop that returns after a handler stopped the engine leaves its permit unconsumed.
  while (stopSignal.try_acquire()) {
  }
  dispatcherThread = std::thread([this] { dispatcherLoop(); });
  transferThread = std::thread([this] { transferLoop(); });
  return 1;
}

void rg_GaoBingFaWangLaoFangWenLei::stop() {
  CURLM* m = multi.load();
  if (!m) return;
  // One permit for each loop's try_acquire.
  stopSignal.release(2);
  {
    std::lock_guard guard(lock);  // so that the dispatcher cannot miss the wake-up
  }
  dispatcherWake.notify_one();
  // Breaks the transfer thread out of curl_multi_poll so it sees its permit at once.
  curl_multi_wakeup(m);
  const auto self = std::this_thread::get_id();
  if (dispatcherThread.joinable()) dispatcherThread.join();
  if (transferThread.joinable()) {
    // Here a handler on the transfer thread called stop, and that thread cannot join itself. It is
    // detached instead, and the thread-local flag makes finishTransfer return false so
    // transferLoop touches nothing more.
    if (transferThread.get_id() == self) {
      transferThread.detach();
      tStoppedFromHandler = true;
    } else {
      transferThread.join();
    }
  }
  {
    std::lock_guard guard(lock);
    tasks.clear();
    pendingHandles.clear();
    // Busy handles are paused and taken out of the multi handle before their transfers are reset;
    // idle ones are only reset.
    for (CURL* h : busyHandles) {
      auto it = transfers.find(h);
      curl_easy_pause(h, CURLPAUSE_ALL);
      curl_multi_remove_handle(m, h);
      if (it != transfers.end()) it->second->reset();
    }
    busyHandles.clear();
    for (CURL* h : idleHandles) {
      auto it = transfers.find(h);
      if (it != transfers.end()) it->second->reset();
    }
    idleHandles.clear();
    transfers.clear();
  }
  // A null multi makes isRunning false and lets start run again.
  curl_multi_cleanup(m);
  multi.store(nullptr);
}

int32_t rg_GaoBingFaWangLaoFangWenLei::addDownloadTask(const QString& saveFolder, const QString& body,
                                                       const QString& cookie, const QString& proxy,
                                                       const QString& proxyUser,
                                                       const QString& proxyPassword) {
  QByteArray bytes;
  // A null text gives a null array, meaning no body. An empty text gives a non-null empty array,
  // which setupTransfer still sets as empty post fields. Any other text is converted to the local
  // code page.
  if (!body.isNull()) bytes = body.isEmpty() ? QByteArray("") : qv::toLocalCodePage(body);
  return addDownloadTaskBytes(saveFolder, bytes, cookie, proxy, proxyUser, proxyPassword);
}

int32_t rg_GaoBingFaWangLaoFangWenLei::addDownloadTaskBytes(const QString& saveFolder, const QByteArray& body,
                                                            const QString& cookie, const QString& proxy,
                                                            const QString& proxyUser,
                                                            const QString& proxyPassword) {
  auto task = std::make_shared<rg_WangLaoFangWenCanShuLei>();
  // The address and header lines are those held when the task is queued, not when it runs.
  const ResolvedDownload target = readResolvedDownload();
  task->accessType = rg_WangLaoFangWenCanShuLei::kDownload;
  task->url = target.url;
  // With no folder given, the program's own folder plus "download/" is used.
  task->saveFolder = saveFolder.isEmpty() ? ownFolder() + QStringLiteral("download/") : saveFolder;
  if (!task->saveFolder.endsWith(u'/')) task->saveFolder += u'/';
  // A folder that cannot be made queues nothing and returns 0.
  if (!QDir().mkpath(task->saveFolder)) return 0;
  task->method = rg_WangLaoFangWenCanShuLei::kMethodGet;
  task->body = body;
  task->headerLines = target.headerLines;
  task->cookie = cookie;
  task->acceptEncoding = QStringLiteral("");
  task->maxDownloadSpeed = 0;
  task->proxy = proxy;
  task->proxyUser = proxyUser;
  task->proxyPassword = proxyPassword;
  task->timeout = -1;
  task->redirectLimit = -1;
  task->ignoreTlsErrors = 0;
  {
    std::lock_guard guard(lock);
    // The dispatcher takes from the front, so queuing A then B while every handle is busy
    // dispatches B first.
    tasks.push_front(std::move(task));
  }
  dispatcherWake.notify_one();
  return 1;
}

int32_t rg_GaoBingFaWangLaoFangWenLei::raiseDownloadProgress(rg_CurlChuanShuLei* transfer, const QString& url,
                                                             int64_t total, int64_t received) {
  return onDownloadProgress.raise(this, transfer, url, total, received);
}

int32_t rg_GaoBingFaWangLaoFangWenLei::raiseDownloadFinished(rg_CurlChuanShuLei* transfer, const QString& url,
                                                             const rg_WangLaoXiaZaiXiangYingLei& result) {
  return onDownloadFinished.raise(this, transfer, url, result);
}

// Only the transfer thread adds handles to the multi handle; the wakeup cuts its poll short so the
// handle starts without waiting out pollInterval.
void rg_GaoBingFaWangLaoFangWenLei::handOver(rg_CurlChuanShuLei& transfer) {
  {
    std::lock_guard guard(lock);
    pendingHandles.push_back(transfer.easyHandle());
  }
  if (CURLM* m = multi.load()) curl_multi_wakeup(m);
}

void rg_GaoBingFaWangLaoFangWenLei::dispatcherLoop() {
  while (!stopSignal.try_acquire()) {
    std::shared_ptr<rg_WangLaoFangWenCanShuLei> task;
    std::shared_ptr<rg_CurlChuanShuLei> transfer;
    {
      std::unique_lock guard(lock);
      // A task is taken only together with a free handle; after each wait the loop re-checks
      // stopSignal.
      if (tasks.empty() || idleHandles.empty()) {
        // Woken when a task is queued, a transfer comes back or the engine stops; the
        // interval still bounds the wait for tasks an owner queues by itself. (A deadline on
        // the system clock: GCC 12's ThreadSanitizer does not see waits on the steady clock.)
        dispatcherWake.wait_until(guard, std::chrono::system_clock::now() + std::chrono::milliseconds(pollInterval));
        continue;
      }
      task = tasks.front();
      tasks.pop_front();
      // Takes the oldest idle handle; recycle appends returned ones at the back.
      CURL* h = idleHandles.front();
      idleHandles.erase(idleHandles.begin());
      // Marked busy while still under the lock, so stop finds it even while its set-up runs.
      busyHandles.push_back(h);
      transfer = transfers[h];
    }
    // Set-up runs outside the lock and ends in handOver, which takes the lock itself.
    if (task->accessType == rg_WangLaoFangWenCanShuLei::kWebAccess)
      setupWebAccess(*transfer, *task);
    else if (task->accessType == rg_WangLaoFangWenCanShuLei::kDownload)
      setupDownloadProbe(*transfer, *task);
  }
}

void rg_GaoBingFaWangLaoFangWenLei::transferLoop() {
  CURLM* m = multi.load();
  while (!stopSignal.try_acquire()) {
    {
      std::lock_guard guard(lock);
      for (CURL* h : pendingHandles) {
        if (curl_multi_add_handle(m, h) != CURLM_OK) {
          // A refused handle would never run nor come back: return it to the idle list.
          auto it = std::find(busyHandles.begin(), busyHandles.end(), h);
          if (it != busyHandles.end()) busyHandles.erase(it);
          auto t = transfers.find(h);
          if (t != transfers.end()) t->second->reset();
          idleHandles.push_back(h);
        }
      }
      pendingHandles.clear();
    }
    int running = 0;
    curl_multi_perform(m, &running);
    // Finished transfers are read right after the perform that finished them, so that a
    // probe's body (or the next task) starts without waiting out the poll.
    int left = 0;
    do {
      CURLMsg* msg = curl_multi_info_read(m, &left);
      if (!msg) break;
      if (msg->msg != CURLMSG_DONE || !msg->easy_handle) continue;
      // The handle names its transfer (set up with CURLOPT_PRIVATE); the map owns it and only
      // stop() empties the map, after this thread has ended or from within a handler below.
      void* owner = nullptr;
      if (curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &owner) != CURLE_OK || !owner) continue;
      // This shared pointer keeps the transfer alive through its handlers even if stop empties the
      // map meanwhile.
      const std::shared_ptr<rg_CurlChuanShuLei> transfer = static_cast<rg_CurlChuanShuLei*>(owner)->shared_from_this();
      if (!finishTransfer(transfer, msg->data.result)) return;  // stopped from a handler: touch nothing more
    } while (left > 0);
    // Waits up to pollInterval ms (100 after start) for socket activity or a curl_multi_wakeup
    // from handOver or stop.
    curl_multi_poll(m, nullptr, 0, pollInterval, nullptr);
  }
}

bool rg_GaoBingFaWangLaoFangWenLei::finishTransfer(const std::shared_ptr<rg_CurlChuanShuLei>& transfer,
                                                   CURLcode result) {
  transfer->curlResult = result;
  if (transfer->accessType == rg_WangLaoFangWenCanShuLei::kWebAccess) {
    rg_WangYeFangWenXiangYingLei response;
    buildWebResponse(*transfer, response);
    const QString url = transfer->getEffectiveUrl();
    onWebAccessFinished.raise(this, transfer.get(), url, response);
  } else if (transfer->accessType == rg_WangLaoFangWenCanShuLei::kDownload) {
    // A download first completes its header probe with no output file open. If beginDownloadBody
    // starts the body on the same handle, the handle stays in the multi loop unrecycled. The
    // body's own completion arrives later with the file open and skips this.
    if (!transfer->outputFile.isOpen() && beginDownloadBody(*transfer) == 1) return true;
    // A body refused with 416 for its resume range restarts from byte 0 on the same handle instead
    // of finishing.
    if (restartRefusedResume(*transfer) == 1) return true;
    rg_WangLaoXiaZaiXiangYingLei downloadResult;
    buildDownloadResult(*transfer, downloadResult);
    const QString url = transfer->getEffectiveUrl();
    if (!transfer->failureText.isEmpty()) logFailedDownload(*transfer, url, downloadResult);
    raiseDownloadFinished(transfer.get(), url, downloadResult);
  }
  // Set by stop() when a handler on this thread stopped the engine; the pool is gone, so nothing
  // is recycled.
  if (tStoppedFromHandler) {
    tStoppedFromHandler = false;
    return false;
  }
  recycle(*transfer);
  return true;
}

void rg_GaoBingFaWangLaoFangWenLei::recycle(rg_CurlChuanShuLei& transfer) {
  CURL* h = transfer.easyHandle();
  // Taken out of the multi handle before it can return to the pool and be added again.
  curl_multi_remove_handle(multi.load(), h);
  std::lock_guard guard(lock);
  auto it = std::find(busyHandles.begin(), busyHandles.end(), h);
  if (it != busyHandles.end()) busyHandles.erase(it);
  // With poolSize 10, erasing this handle from 9 busy and 0 idle leaves 9. That is below 10, so it
  // is reset and goes back to idle; otherwise its transfer is dropped.
  if (static_cast<int32_t>(busyHandles.size() + idleHandles.size()) < poolSize.load()) {
    transfer.reset();
    idleHandles.push_back(h);
    dispatcherWake.notify_one();
  } else {
    transfers.erase(h);
  }
}
