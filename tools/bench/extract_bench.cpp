// Benchmark driver: extracts one archive through the launcher's extractor.
// extract_bench LIBRARY ARCHIVE TARGET [PASSWORD [THREADS]]
// THREADS overrides the extractor's decoder thread count (0: the library's default).
// extract_bench --decoder-threads prints the extractor's own decoder thread count, so that the
// benchmark can run `7z x` with the same.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive_extractor.h"
#include "seven_zip_library.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--decoder-threads") == 0) {
    std::printf("%u\n", rg_WenJianJieYaLei_n().decoderThreads());
    return 0;
  }
  if (argc < 4 || argc > 6) {
    std::fprintf(stderr, "usage: extract_bench LIBRARY ARCHIVE TARGET [PASSWORD [THREADS]] | --decoder-threads\n");
    return 2;
  }
  if (!sevenZipLibraryLoad(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "%s\n", qPrintable(sevenZipLibraryLoadError()));
    return 1;
  }
  rg_WenJianJieYaLei_n extractor;
  const QString password = argc > 4 ? QString::fromLocal8Bit(argv[4]) : QString();
  extractor.setPasswordSource([password] { return password; });
  if (argc > 5) extractor.setDecoderThreads(static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)));
  // Bound like the main window's handler: every report crosses to this thread.
  long reports = 0;
  auto counter = qv::EventObject::create(&reports);
  extractor.onProgress.bind(counter, [](const qv::EventContext& c, QString, int32_t, int64_t, int64_t, int32_t) {
    ++*static_cast<long*>(c.target);
    return 0;
  });
  QString error;
  if (!extractor.extract(QString::fromLocal8Bit(argv[2]), {}, QString::fromLocal8Bit(argv[3]), error)) {
    std::fprintf(stderr, "%s\n", qPrintable(error));
    return 1;
  }
  std::fprintf(stderr, "progress reports: %ld, decoder threads: %u\n", reports, extractor.decoderThreads());
  return 0;
}
