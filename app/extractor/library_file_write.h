#pragma once
// Writing a library file so that a process killed at any moment leaves either the old file or
// the whole new one in its place, never a part of it. A temporary that a killed writer leaves
// under "<name>.XXXXXX" is unlocked and removed by the next writer; a living writer holds a lock
// on its temporary, so writers started together never remove each other's.
#include <QByteArray>
#include <QString>

#include "extract_target.h"  // UniqueFd

namespace qv {

enum class LibraryWriteMethod {
  // An unnamed file in the target folder, named only once it is complete (falls back to
  // NamedTemporary on file systems without unnamed files and where /proc/self/fd cannot be used).
  UnnamedFirst,
  // A named temporary from the start, for file systems without unnamed files.
  NamedTemporary,
};

// Replaces `path` with a file of mode 0644 holding `bytes`, by rename(2): a link in its place is
// replaced, never written through. False with the reason in `why`; nothing of the attempt stays.
bool replaceWithBytes(const QString& path, const QByteArray& bytes, LibraryWriteMethod method, QString* why);

// Writes `bytes` into a new temporary "<path>.XXXXXX" of mode 0644 and hands it over in `locked`
// and `name`: the lock lasts while `locked` stays open, so no removeStaleTemporaries takes it.
// False with the reason in `why`; nothing of the attempt stays.
bool writeLockedTemporary(const QString& path, const QByteArray& bytes, UniqueFd* locked, QString* name,
                          QString* why);

// Removes the temporaries "<file name>.XXXXXX" beside `path` that no living writer holds.
void removeStaleTemporaries(const QString& path);

// False with the reason when the process's file-size limit is below `size`: writing past it
// would raise SIGXFSZ, so such a file is never started.
bool fileSizeLimitAllows(qint64 size, QString* why);

// "/proc/self/fd/<fd>" when that name leads to the file open as `fd`; empty where /proc cannot be
// used (a container or a chroot without it), where files are then only reached by their names.
QByteArray descriptorPath(int fd);

// True when `name` still leads to the file open as `fd` (not replaced, not removed).
bool nameLeadsTo(const QString& name, int fd);

// Writes all of `bytes` to `fd`; false with the reason (a full disk, EFBIG) in `why`.
bool writeAllBytes(int fd, const QByteArray& bytes, QString* why);

}  // namespace qv
