// Child process for the kill -9 resume test: downloads <url> into <folder> and waits to be
// killed (gives up after 60 s).
#include <chrono>
#include <thread>

#include "http_engine.h"
#include "line_resolution.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  gDownloadUrl = QString::fromUtf8(argv[1]);
  gDownloadHeaders = {};
  rg_GaoBingFaWangLaoFangWenLei engine;
  if (engine.addDownloadTask(QString::fromUtf8(argv[2]), QString(), QString(), QString(), QString(), QString()) != 1)
    return 3;
  engine.start(10);
  std::this_thread::sleep_for(std::chrono::seconds(60));
  return 4;
}
