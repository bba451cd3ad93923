// Child process for engine tests that need a process of their own.
//   download_child <url> <folder>
//     downloads <url> into <folder> and waits to be killed (gives up after 60 s): the kill -9
//     resume test.
//   download_child <url> <folder> <file size limit> <report file>
//     downloads under RLIMIT_FSIZE with SIGXFSZ ignored (writes past the limit fail with EFBIG,
//     as on a full disk), then writes the finished event's failure text, file path and status
//     into <report file> (one per line) and ends with 0; 5 when no finished event came in 60 s.
#include <signal.h>
#include <sys/resource.h>

#include <QFile>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "http_engine.h"
#include "line_resolution.h"

int main(int argc, char** argv) {
  if (argc != 3 && argc != 5) return 2;
  gDownloadUrl = QString::fromUtf8(argv[1]);
  gDownloadHeaders = {};
  const bool limited = argc == 5;
  if (limited) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit: the report is written after raising it again.
    rlimit r{};
    if (::getrlimit(RLIMIT_FSIZE, &r) != 0) return 6;
    r.rlim_cur = static_cast<rlim_t>(std::stoll(argv[3]));
    if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return 6;
  }
  rg_GaoBingFaWangLaoFangWenLei engine;
  std::atomic<bool> finished{false};
  QByteArray report;
  auto owner = qv::EventObject::create(&engine);
  engine.onDownloadFinished.bind(owner, [&](const qv::EventContext&, rg_CurlChuanShuLei* transfer, const QString&,
                                            const rg_WangLaoXiaZaiXiangYingLei& result) {
    report = transfer->failureText.toUtf8() + '\n' + result.filePath.toUtf8() + '\n' +
             QByteArray::number(result.statusCode) + '\n';
    finished = true;
    return 0;
  });
  if (engine.addDownloadTask(QString::fromUtf8(argv[2]), QString(), QString(), QString(), QString(), QString()) != 1)
    return 3;
  engine.start(10);
  for (int waited = 0; waited < 60000; waited += 10) {
    if (finished) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  engine.stop();
  owner->detach();
  if (!limited) return 4;
  if (!finished) return 5;
  rlimit r{};
  ::getrlimit(RLIMIT_FSIZE, &r);
  r.rlim_cur = r.rlim_max;
  if (::setrlimit(RLIMIT_FSIZE, &r) != 0) return 6;
  QFile out(QString::fromUtf8(argv[4]));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(report) != report.size()) return 7;
  return 0;
}
