#pragma once
// Concurrent HTTP download engine over libcurl's multi interface: a queue of tasks
// (newest first), a pool of ten reusable transfers, a dispatcher thread that prepares
// transfers and a transfer thread that alone drives the multi handle. Every event is
// raised on the transfer thread, never while `lock` is held.
#include <curl/curl.h>

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "curl_transfer.h"
#include "download_result.h"
#include "event.h"
#include "request_params.h"
#include "web_response.h"

class rg_GaoBingFaWangLaoFangWenLei {
 public:
  rg_GaoBingFaWangLaoFangWenLei();
  ~rg_GaoBingFaWangLaoFangWenLei();
  rg_GaoBingFaWangLaoFangWenLei(const rg_GaoBingFaWangLaoFangWenLei&) = delete;
  rg_GaoBingFaWangLaoFangWenLei& operator=(const rg_GaoBingFaWangLaoFangWenLei&) = delete;

  // 1: started (pool and threads built); 0: already running, nothing changed.
  int32_t start(int32_t argument);
  // Stops both threads, empties the queue and the pool, cleans up the multi handle.
  // Allowed from a finished handler on the transfer thread; not from a progress handler.
  void stop();
  // Queues a download of gDownloadUrl with the header lines of gDownloadHeaders.
  // A null body text means no body. 1 when queued, 0 when the save folder cannot be made.
  int32_t addDownloadTask(const QString& saveFolder, const QString& body, const QString& cookie,
                          const QString& proxy, const QString& proxyUser, const QString& proxyPassword);
  int32_t addDownloadTaskBytes(const QString& saveFolder, const QByteArray& body, const QString& cookie,
                               const QString& proxy, const QString& proxyUser,
                               const QString& proxyPassword);

  int32_t raiseDownloadProgress(rg_CurlChuanShuLei* transfer, const QString& url, int64_t total,
                                int64_t received);
  int32_t raiseDownloadFinished(rg_CurlChuanShuLei* transfer, const QString& url,
                                const rg_WangLaoXiaZaiXiangYingLei& result);

  // Handler arguments after the context (owner, sender = the engine, extra word):
  // transfer, effective URL, total bytes (> 0), received bytes. Non-zero aborts the transfer.
  qv::Event<rg_CurlChuanShuLei*, const QString&, int64_t, int64_t> onDownloadProgress;
  // transfer, effective URL, result (valid only during the call). Result ignored.
  qv::Event<rg_CurlChuanShuLei*, const QString&, const rg_WangLaoXiaZaiXiangYingLei&> onDownloadFinished;
  // transfer, effective URL, response (valid only during the call). Result ignored.
  qv::Event<rg_CurlChuanShuLei*, const QString&, const rg_WangYeFangWenXiangYingLei&> onWebAccessFinished;

  // Set-up of a taken transfer on the dispatcher thread; both end by handing it over.
  void setupDownloadProbe(rg_CurlChuanShuLei& transfer, rg_WangLaoFangWenCanShuLei& task);
  void setupWebAccess(rg_CurlChuanShuLei& transfer, rg_WangLaoFangWenCanShuLei& task);
  // After the probe (transfer thread): 1 when the body request runs on the transfer now.
  int32_t beginDownloadBody(rg_CurlChuanShuLei& transfer);
  // After a body answered 416 to its resume range (transfer thread): 1 when the body runs
  // again from byte 0 on the transfer, its kept bytes dropped.
  int32_t restartRefusedResume(rg_CurlChuanShuLei& transfer);

  bool isRunning() const { return multi.load() != nullptr; }

  // Engine state. `lock` guards idleHandles, busyHandles, transfers, tasks and
  // pendingHandles; an owner may take it to queue or clear tasks itself.
  std::counting_semaphore<> stopSignal{0};
  std::vector<CURL*> idleHandles;
  std::vector<CURL*> busyHandles;
  std::map<CURL*, std::shared_ptr<rg_CurlChuanShuLei>> transfers;
  std::deque<std::shared_ptr<rg_WangLaoFangWenCanShuLei>> tasks;
  std::mutex lock;
  std::atomic<int32_t> poolSize{0};
  std::atomic<int32_t> startArgument{0};
  std::atomic<CURLM*> multi{nullptr};
  int32_t pollInterval = 0;
  QString cookieFile{QStringLiteral("")};
  std::vector<CURL*> pendingHandles;

 private:
  enum class SetupKind { Probe, WebAccess };
  void setupTransfer(rg_CurlChuanShuLei& transfer, rg_WangLaoFangWenCanShuLei& task, SetupKind kind);
  void handOver(rg_CurlChuanShuLei& transfer);
  void dispatcherLoop();
  void transferLoop();
  // Returns false when the engine was stopped from inside a handler on this thread.
  bool finishTransfer(const std::shared_ptr<rg_CurlChuanShuLei>& transfer, CURLcode result);
  void recycle(rg_CurlChuanShuLei& transfer);

  std::thread dispatcherThread;
  std::thread transferThread;
  // Wakes the dispatcher (waits under `lock`) when it may have something to dispatch.
  std::condition_variable dispatcherWake;
};

// Fills a fresh download result from a transfer whose download ended; updates or removes
// the side file and closes the output file.
void buildDownloadResult(rg_CurlChuanShuLei& transfer, rg_WangLaoXiaZaiXiangYingLei& result);
// Replaces `path` by the first numbered variant at which nothing exists; a numbered name
// too long for the file system has its stem shortened. False, with `path` unchanged, when
// none of the first kMaxNumberedNames numbers is free.
bool makeUniquePath(QString& path);
constexpr int kMaxNumberedNames = 10000;
// The same numbering with another test: replaces `path` by itself or the first numbered variant
// for which `usable` holds. False, with `path` unchanged, when none of them does.
bool firstUsableNumberedPath(QString& path, const std::function<bool(const QString&)>& usable);

// Longest file name Linux takes, in bytes.
constexpr qsizetype kMaxFileNameBytes = 255;
// The name cut on a character boundary so that its UTF-8 form fits `maxBytes`, keeping its
// extension (from the last ".") when the extension leaves room for some of the stem.
QString fitFileName(const QString& name, qsizetype maxBytes);
