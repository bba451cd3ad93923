#pragma once
// The target folder of one extraction. Every entry is written below it and nowhere else:
// stored paths that are absolute or climb with ".." are refused, folders are walked without
// following symbolic links, and symbolic links from the archive are made only at the end,
// once every file is written, and only when they resolve inside the folder.
#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <ctime>
#include <optional>
#include <vector>

namespace qv {

struct EntryMeta {
  std::optional<mode_t> mode;        // permission bits recorded by the archive
  std::optional<timespec> modified;  // modification time recorded by the archive
};

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd();
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept;
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

class ExtractTarget {
 public:
  // Creates the folder when missing and keeps it open for the whole extraction.
  bool prepare(const QString& folder, QString* error);

  // Splits a stored entry path into clean components ("\" and "/" both separate, empty and
  // "." components dropped). False with a message for absolute paths and ".." components.
  static bool cleanEntryPath(const QString& stored, QStringList* parts, QString* error);

  // Creates (or truncates) the file, making its parent folders; an existing symbolic link
  // in its place is replaced, never followed.
  UniqueFd createFile(const QStringList& parts, QString* error);
  // Applies permission bits and the modification time to a finished file.
  static void applyFileMeta(int fd, const EntryMeta& meta);

  bool makeDirectory(const QStringList& parts, const EntryMeta& meta, QString* error);
  // Queues a symbolic link; false when its target is absolute or leads outside the folder.
  bool addSymlink(const QStringList& parts, const QString& linkTarget, QString* error);

  // Makes the queued links (each verified against the finished tree), then applies the
  // folders' permission bits and times. False with a message when a link is refused.
  bool finish(QString* error);

 private:
  UniqueFd openFolder(const QStringList& parts, qsizetype count, bool create, QString* error);
  bool resolvesInside(const QStringList& linkParts, const QString& linkTarget) const;

  struct PendingDir {
    QStringList parts;
    EntryMeta meta;
  };
  struct PendingLink {
    QStringList parts;
    QString target;
  };
  QString folder_;
  UniqueFd root_;
  std::vector<PendingDir> dirs_;
  std::vector<PendingLink> links_;
};

}  // namespace qv
