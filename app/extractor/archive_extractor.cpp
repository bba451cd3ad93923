#include "archive_extractor.h"

rg_WenJianJieYaLei_n::rg_WenJianJieYaLei_n() { bindProgress(); }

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
