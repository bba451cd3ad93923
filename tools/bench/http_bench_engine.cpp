// Benchmark driver (not a test): downloads one URL into a folder through the HTTP engine and
// prints {"seconds": s, "bytes": n, "peak_rss_kb": k, "status": c} on one line.
#include <sys/resource.h>

#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "http_engine.h"
#include "line_resolution.h"

// Downloads the URL given as the first argument into the folder given as the second through the
// HTTP engine, waits for its finished event, and prints the elapsed time, file size, peak memory
// and status code as one JSON line.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: http_bench_engine <url> <folder>\n");
    return 2;
  }
  gDownloadUrl = QString::fromUtf8(argv[1]);
  gDownloadHeaders = {};
  rg_GaoBingFaWangLaoFangWenLei engine;
  std::atomic<bool> done{false};
  QString path;
  int status = 0;
  auto owner = qv::EventObject::create(&engine);
  // The handler writes path and status before setting done, so the polling loop reads them only
  // after they are filled.
  engine.onDownloadFinished.bind(owner, [&](const qv::EventContext&, rg_CurlChuanShuLei*, const QString&,
                                            const rg_WangLaoXiaZaiXiangYingLei& result) {
    path = result.filePath;
    status = result.statusCode;
    done = true;
    return 0;
  });
  // Exit code 3 when adding the task does not return 1; the engine is never started then.
  if (engine.addDownloadTask(QString::fromUtf8(argv[2]), QString(), QString(), QString(), QString(), QString()) != 1)
    return 3;
  const auto started = std::chrono::steady_clock::now();
  engine.start(10);
  while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The time covers start until the finished event, not the stop that follows.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  engine.stop();
  owner->detach();
  rusage usage{};
  // On Linux ru_maxrss is in kilobytes, which matches the printed key.
  getrusage(RUSAGE_SELF, &usage);
  std::printf("{\"seconds\": %.4f, \"bytes\": %lld, \"peak_rss_kb\": %ld, \"status\": %d}\n", seconds,
              static_cast<long long>(QFileInfo(path).size()), usage.ru_maxrss, status);
  return 0;
}
