#pragma once
// The launcher's archive extractor: opens the downloaded archive (from a file, or from bytes
// in memory) with the archive password, extracts it into a folder, reports progress and
// raises a finished event after a successful extraction. Every call ends with the archive closed.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

#include "archive_handler.h"
#include "event.h"

class rg_WenJianJieYaLei_n : public ArchiveReader {
 public:
  rg_WenJianJieYaLei_n();
  ~rg_WenJianJieYaLei_n() override;

  // Raised once after a successful extraction: (archive path as given to extract, empty
  // when the archive came from memory; percent, always 100). The result is ignored.
  qv::Event<QString, int32_t> onFinished;
  // Raised for every progress report, on the thread that called extract:
  // (current file, percent, total bytes, bytes done, ratio). A non-zero result cancels.
  qv::Event<QString, int32_t, int64_t, int64_t, int32_t> onProgress;

  // Extracts the file at `archivePath`, or `archiveBytes` when the path is empty, into
  // `targetFolder`. Returns 1 on success (errorText untouched) and 0 on failure (errorText
  // holds the reason).
  int32_t extract(const QString& archivePath, const QByteArray& archiveBytes, const QString& targetFolder,
                  QString& errorText);

  // Progress forwarder bound as the adapter's progress callback.
  int32_t raiseProgress(const QString& currentFile, int32_t percent, int64_t total, int64_t done, int32_t ratio);

  // Where extract reads the archive password at the time of each call (the cloud
  // configuration's password); none set or an empty text means no password.
  void setPasswordSource(std::function<QString()> source) { passwordSource_ = std::move(source); }

  // Object-model companions: an extractor has no members of value, so a clone is a fresh
  // extractor, copying and resetting change nothing and any two extractors are equal.
  std::unique_ptr<rg_WenJianJieYaLei_n> clone() const { return std::make_unique<rg_WenJianJieYaLei_n>(); }
  void copyFrom(const rg_WenJianJieYaLei_n&) {}
  void reset() {}
  bool equals(const rg_WenJianJieYaLei_n&) const { return true; }

 private:
  void bindProgress();
  std::function<QString()> passwordSource_;
};
