#pragma once
// An engine with its events bound to recorders, for tests.
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <thread>
#include <functional>
#include <mutex>
#include <vector>

#include "http_engine.h"
#include "line_resolution.h"

// Polls `condition` every 20 ms for at most `timeoutMs`.
template <class F>
bool waitUntil(F condition, int timeoutMs = 10000) {
  for (int waited = 0; waited < timeoutMs; waited += 20) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

struct FinishedCall {
  QString url;
  rg_WangLaoXiaZaiXiangYingLei result;
  bool senderIsEngine = false;
  QString failureText;  // the transfer's, as set when the event was raised
};

class EngineHarness {
 public:
  EngineHarness() {
    engine.onDownloadProgress.bind(
        owner_, [this](const qv::EventContext&, rg_CurlChuanShuLei*, const QString&, int64_t total, int64_t received) {
          progressCount++;
          lastTotal = total;
          lastReceived = received;
          const int64_t after = abortAfterBytes.load();
          return after > 0 && received >= after ? 1 : 0;
        });
    engine.onDownloadFinished.bind(
        owner_, [this](const qv::EventContext& ctx, rg_CurlChuanShuLei* transfer, const QString& url,
                       const rg_WangLaoXiaZaiXiangYingLei& result) {
          {
            std::lock_guard guard(mutex_);
            finished_.push_back({url, result, ctx.sender == &engine, transfer->failureText});
          }
          if (afterFinished) afterFinished(result);
          return 0;
        });
  }
  ~EngineHarness() {
    engine.stop();
    owner_->detach();
  }

  // Queues a download of `url` (through the resolver values) into `folder`.
  int add(const QString& url, const QString& folder, const QStringList& headers = {}) {
    gDownloadUrl = url;
    gDownloadHeaders = headers;
    return engine.addDownloadTask(folder, QString(), QStringLiteral(""), QStringLiteral(""), QStringLiteral(""),
                                  QStringLiteral(""));
  }
  // Polls rather than waiting on a condition variable: GCC 12's ThreadSanitizer does not
  // intercept pthread_cond_clockwait and would report false races.
  bool waitFinished(size_t count, int timeoutMs = 10000) {
    return waitUntil([&] {
      std::lock_guard guard(mutex_);
      return finished_.size() >= count;
    }, timeoutMs);
  }
  // Every transfer back in the idle list: whatever finished has been recycled, so no event
  // for it can follow any more.
  bool waitAllIdle(int timeoutMs = 10000) {
    return waitUntil([&] {
      std::lock_guard guard(engine.lock);
      return engine.busyHandles.empty() && engine.idleHandles.size() == 10u;
    }, timeoutMs);
  }
  std::vector<FinishedCall> finished() {
    std::lock_guard guard(mutex_);
    return finished_;
  }

  rg_GaoBingFaWangLaoFangWenLei engine;
  std::atomic<int> progressCount{0};
  std::atomic<int64_t> lastTotal{0};
  std::atomic<int64_t> lastReceived{0};
  // Non-zero: the progress handler aborts its transfer once this many bytes arrived.
  std::atomic<int64_t> abortAfterBytes{0};
  std::function<void(const rg_WangLaoXiaZaiXiangYingLei&)> afterFinished;

 private:
  std::shared_ptr<qv::EventObject> owner_ = qv::EventObject::create(this);
  std::mutex mutex_;
  std::vector<FinishedCall> finished_;
};

