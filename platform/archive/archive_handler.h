#pragma once
// The archive adapter over the 7-Zip plug-in library: open an archive from a file or from
// memory (format detected from the data), extract it into a folder with progress reports,
// close it. Failures never throw: each operation returns false and leaves the reason in
// lastError() ("OK" after a success).
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

namespace qv {
class SevenZipLibrary;
namespace sz {
struct IInArchive;
}
}  // namespace qv

class ArchiveHandler {
 public:
  // (current file, percent, total bytes, bytes done, ratio); a non-zero result cancels.
  using ProgressCallback =
      std::function<int32_t(const QString& currentFile, int32_t percent, int64_t total, int64_t done, int32_t ratio)>;

  ArchiveHandler();
  virtual ~ArchiveHandler();
  ArchiveHandler(const ArchiveHandler&) = delete;
  ArchiveHandler& operator=(const ArchiveHandler&) = delete;

  // Extracts every entry below `targetFolder` (created when missing). Progress reports are
  // delivered to the progress callback on the calling thread.
  bool extractTo(const QString& targetFolder);
  // Closes the archive and frees the adapter's copy of archive bytes. Called from another
  // thread during extractTo, it stops the extraction, which then closes the archive.
  void close();
  bool isOpen() const;
  QString lastError() const { return lastError_; }

  void setProgressCallback(ProgressCallback callback) { progress_ = std::move(callback); }

  // Decoder threads of the archives opened after this call; 0 leaves the library's choice
  // (one per core, each with its own buffers). Formats without the setting ignore it.
  void setDecoderThreads(uint32_t threads) { decoderThreads_ = threads; }
  uint32_t decoderThreads() const { return decoderThreads_; }

  // The four progress callbacks of the library during extraction. Outside an extraction
  // reportProgress returns the progress callback's result; during one the report is queued
  // for the calling thread, and the result turns non-zero (stop) once a callback answered so.
  void reportTotal(uint64_t total);
  void reportFile(const QString& name);
  void reportRatio(uint64_t packed, uint64_t unpacked);
  int32_t reportProgress(uint64_t done);

 protected:
  // Opens from a file (`path` non-empty) or from `bytes`; used by ArchiveReader.
  bool openArchive(const QString& path, const QByteArray* bytes, const QString& password);

 public:
  struct State;

 private:
  bool openUnguarded(const QString& path, const QByteArray* bytes, const QString& password);
  bool extractUnguarded(const QString& targetFolder);
  std::unique_ptr<State> d_;
  QString lastError_;
  ProgressCallback progress_;
  uint32_t decoderThreads_ = 0;
};

class ArchiveReader : public ArchiveHandler {
 public:
  // Any open archive is closed first. An empty password means none.
  bool openFromFile(const QString& path, const QString& password);
  // The adapter keeps its own copy of `bytes` until close().
  bool openFromMemory(const QByteArray& bytes, const QString& password);
};
