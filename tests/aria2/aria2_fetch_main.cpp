// Downloads one file through the aria2 wrapper with continue "true" and waits for its end; the resume test
// kills it midway and runs it again, and tools/bench/aria2_bench.py times it against aria2c.
// Usage: qv_aria2_fetch <url> <folder> <file name> [connections per server] [split] [min split size MB]
// (defaults 4, 4, 1). Exit code 0 when the download ended "任务结束" at "100%". Prints "PROGRESS <bytes>" each
// time another MiB has arrived, so that a test can stop it once it is midway.
#include <QString>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "aria2_wrapper.h"

namespace {
struct Outcome {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  QString status, percent, error;
  int64_t reportedMiB = 0;  // touched by the wrapper's thread only
};
}  // namespace

int main(int argc, char** argv) {
  if (argc < 4 || argc > 7) {
    std::fprintf(stderr, "usage: %s <url> <folder> <file name> [connections] [split] [min split MB]\n", argv[0]);
    return 2;
  }
  int32_t connections = argc > 4 ? std::atoi(argv[4]) : 4;
  int32_t split = argc > 5 ? std::atoi(argv[5]) : 4;
  int32_t minSplitMB = argc > 6 ? std::atoi(argv[6]) : 1;
  Outcome outcome;
  auto target = qv::EventObject::create(&outcome);
  rg_n1013 wrapper;
  wrapper.onFinished.bind(target, [](const qv::EventContext& c, const QString&, const QString&, int64_t,
                                     const QString&, int64_t, const QString&, const QString& percent,
                                     const QString& status, const QString&, int32_t, const QString& error,
                                     const QString&) {
    auto* o = static_cast<Outcome*>(c.target);
    std::lock_guard lock(o->mutex);
    o->finished = true;
    o->status = status;
    o->percent = percent;
    o->error = error;
    o->done.notify_all();
    return 0;
  });
  wrapper.onProgress.bind(target, [](const qv::EventContext& c, const QString&, const QString&, int64_t,
                                     const QString&, int64_t completed, const QString&, const QString&,
                                     const QString&, const QString&, int32_t, const QString&) {
    auto* o = static_cast<Outcome*>(c.target);
    if (completed / (1024 * 1024) > o->reportedMiB) {
      o->reportedMiB = completed / (1024 * 1024);
      std::printf("PROGRESS %lld\n", static_cast<long long>(completed));
      std::fflush(stdout);
    }
    return 0;
  });
  if (wrapper.initEngine(QStringLiteral("Transmission/3.00"), QStringLiteral("-TR3000-"), {}, {}) != 1) {
    std::fprintf(stderr, "engine did not start\n");
    return 3;
  }
  wrapper.addDownload(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]),
                      QString::fromLocal8Bit(argv[3]), QString(), 1, connections, split, minSplitMB, 0);
  std::unique_lock lock(outcome.mutex);
  if (!outcome.done.wait_for(lock, std::chrono::seconds(100), [&] { return outcome.finished; })) {
    std::fprintf(stderr, "no finished event\n");
    return 4;
  }
  std::printf("%s %s %s\n", qPrintable(outcome.status), qPrintable(outcome.percent), qPrintable(outcome.error));
  bool ok = outcome.status == QStringLiteral("任务结束") && outcome.percent == QStringLiteral("100%");
  lock.unlock();
  target->detach();
  return ok ? 0 : 1;
}
