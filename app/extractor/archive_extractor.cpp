#include "archive_extractor.h"

namespace {
// The library's default runs one LZMA2 decoder per core, each holding a whole block (up to
// 256 MiB) in memory. Game archives are mostly incompressible data, where decoding is cheap
// and extra decoders only add memory and copying; two keep some parallel decoding for the
// compressible parts (measured with tools/bench/extract_bench.py).
constexpr uint32_t kDecoderThreads = 2;
}  // namespace

rg_WenJianJieYaLei_n::rg_WenJianJieYaLei_n() {
  setDecoderThreads(kDecoderThreads);
  bindProgress();
}

rg_WenJianJieYaLei_n::~rg_WenJianJieYaLei_n() {
  // Progress first, then finished; the adapter base closes any archive after that.
  onProgress.unbind();
  onFinished.unbind();
}

void rg_WenJianJieYaLei_n::bindProgress() {
  setProgressCallback([this](const QString& currentFile, int32_t percent, int64_t total, int64_t done,
                             int32_t ratio) { return raiseProgress(currentFile, percent, total, done, ratio); });
}

int32_t rg_WenJianJieYaLei_n::raiseProgress(const QString& currentFile, int32_t percent, int64_t total,
                                            int64_t done, int32_t ratio) {
  return onProgress.raise(this, currentFile, percent, total, done, ratio);
}

int32_t rg_WenJianJieYaLei_n::extract(const QString& archivePath, const QByteArray& archiveBytes,
                                      const QString& targetFolder, QString& errorText) {
  const QString password = passwordSource_ ? passwordSource_() : QString();
  const bool opened =
      archivePath.isEmpty() ? openFromMemory(archiveBytes, password) : openFromFile(archivePath, password);
  if (!opened) {
    errorText = lastError();
    close();
    return 0;
  }
  if (!extractTo(targetFolder)) {
    errorText = lastError();
    close();
    return 0;
  }
  close();
  onFinished.raise(this, archivePath, 100);
  return 1;
}
