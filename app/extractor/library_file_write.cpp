/*
 * Replaces a file so that its path only ever shows a whole copy: the bytes go into an unnamed
 * O_TMPFILE file or a named temporary beside the path, which is then renamed over it. Each
 * temporary is under an exclusive flock from before it can be found by name until its writer
 * closes it, and removeStaleTemporaries deletes only temporaries whose lock it gets at once.
 */
#include "library_file_write.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>

#include "extract_target.h"  // UniqueFd

namespace qv {

namespace {

constexpr mode_t kLibraryMode = 0644;
// Six characters from 62 give about 5.7e10 names per target; isTemporaryOf accepts exactly this
// length.
constexpr int kTemporarySuffixLength = 6;
// A cleaner may take a fresh named temporary before its writer locks it; the writer then starts over.
constexpr int kAttempts = 4;

QString systemError(int error) { return qt_error_string(error); }

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

QString temporaryName(const QString& path) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  QString name = path + u'.';
  // The bound sizeof - 1 keeps the string's terminating zero from ever being picked.
  for (int i = 0; i < kTemporarySuffixLength; ++i)
    name += QLatin1Char(kChars[QRandomGenerator::global()->bounded(int(sizeof kChars - 1))]);
  return name;
}

// Example: for "Vq7z.dll" only 8 + 1 + 6 = 15-character names starting "Vq7z.dll." and ending in
// ASCII letters or digits match, the shape temporaryName makes, so no other file beside the target
// is ever removed.
bool isTemporaryOf(const QString& fileName, const QString& candidate) {
  if (candidate.size() != fileName.size() + 1 + kTemporarySuffixLength || !candidate.startsWith(fileName + u'.'))
    return false;
  for (qsizetype i = fileName.size() + 1; i < candidate.size(); ++i) {
    const QChar c = candidate.at(i);
    if (c.unicode() > 0x7f || !c.isLetterOrNumber()) return false;
  }
  return true;
}

// Always false, so callers can return fail(...) directly; a null why only drops the text.
bool fail(QString* why, const QString& text) {
  if (why) *why = text;
  return false;
}

bool moveIntoPlace(const QString& temporary, const QString& path, QString* why) {
  // rename(2) replaces what is there in one step, a link included.
  if (::rename(encoded(temporary).constData(), encoded(path).constData()) == 0) return true;
  // errno is saved before unlink can overwrite it, so the reported reason is the rename's.
  const int error = errno;
  ::unlink(encoded(temporary).constData());
  return fail(why, systemError(error));
}

// Unsupported sends replaceWithBytes to the named way; Retry asks for a fresh temporary name.
enum class Outcome { Done, Failed, Unsupported, Retry };

Outcome writeUnnamed(const QString& path, const QByteArray& bytes, QString* why) {
  const QByteArray folder = encoded(QFileInfo(path).absolutePath());
  // The unnamed file is made in the target's own folder, so it can be renamed over the path; never
  // linked, it disappears when fd is closed.
  UniqueFd fd(::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, kLibraryMode));
  if (!fd.valid()) {
    const int error = errno;
    // These errors mean unnamed files are not available here, not that the write failed.
    if (error == EOPNOTSUPP || error == EISDIR) return Outcome::Unsupported;
    fail(why, systemError(error));
    return Outcome::Failed;
  }
  // Locked before it gets a name: from then on no cleaner takes it.
  if (::flock(fd.get(), LOCK_EX) != 0 || ::fchmod(fd.get(), kLibraryMode) != 0) {
    fail(why, systemError(errno));
    return Outcome::Failed;
  }
  // Without /proc the unnamed file can never get a name: write a named temporary instead.
  const QByteArray self = descriptorPath(fd.get());
  if (self.isEmpty()) return Outcome::Unsupported;
  // The bytes are all written before the file gets any name.
  if (!writeAllBytes(fd.get(), bytes, why)) return Outcome::Failed;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const QString temporary = temporaryName(path);
    // Linking through /proc/self/fd names the locked file; EEXIST only means that random name is
    // taken, so another is drawn.
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, encoded(temporary).constData(), AT_SYMLINK_FOLLOW) == 0)
      return moveIntoPlace(temporary, path, why) ? Outcome::Done : Outcome::Failed;
    if (errno != EEXIST) {
      fail(why, systemError(errno));
      return Outcome::Failed;
    }
  }
  fail(why, QStringLiteral("no free temporary name"));
  return Outcome::Failed;
}

Outcome writeTemporary(const QString& path, const QByteArray& bytes, UniqueFd* locked, QString* name, QString* why) {
  const QString temporary = temporaryName(path);
  UniqueFd fd(::open(encoded(temporary).constData(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC,
                     kLibraryMode));
  if (!fd.valid()) {
    // O_EXCL refused an existing name, so the caller draws another; O_NOFOLLOW keeps a link from
    // being opened.
    if (errno == EEXIST) return Outcome::Retry;
    fail(why, systemError(errno));
    return Outcome::Failed;
  }
  if (::flock(fd.get(), LOCK_EX) != 0) {
    fail(why, systemError(errno));
    ::unlink(encoded(temporary).constData());
    return Outcome::Failed;
  }
  // A cleaner that took the name before the lock has removed it.
  if (!nameLeadsTo(temporary, fd.get())) return Outcome::Retry;
  // fchmod sets exactly 0644, since the mode given to open was reduced by the umask.
  if (::fchmod(fd.get(), kLibraryMode) != 0) {
    fail(why, systemError(errno));
    ::unlink(encoded(temporary).constData());
    return Outcome::Failed;
  }
  if (!writeAllBytes(fd.get(), bytes, why)) {
    ::unlink(encoded(temporary).constData());
    return Outcome::Failed;
  }
  *locked = std::move(fd);
  *name = temporary;
  return Outcome::Done;
}

}  // namespace

// A short write continues where it stopped, EINTR retries, and a write of zero bytes is reported
// as ENOSPC.
bool writeAllBytes(int fd, const QByteArray& bytes, QString* why) {
  const char* data = bytes.constData();
  qsizetype left = bytes.size();
  while (left > 0) {
    const ssize_t written = ::write(fd, data, static_cast<size_t>(left));
    if (written < 0) {
      if (errno == EINTR) continue;
      return fail(why, systemError(errno));
    }
    if (written == 0) return fail(why, systemError(ENOSPC));
    data += written;
    left -= written;
  }
  return true;
}

// A limit that cannot be read or is unlimited never stops a write; with a limit of 1000, a
// 1001-byte file fails and a 1000-byte one passes.
bool fileSizeLimitAllows(qint64 size, QString* why) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= static_cast<rlim_t>(size))
    return true;
  return fail(why, QStringLiteral("the file-size limit of %1 bytes is below the %2 bytes of the file")
                       .arg(static_cast<qulonglong>(limit.rlim_cur))
                       .arg(size));
}

QByteArray descriptorPath(int fd) {
  // Used only when stat through it and fstat give the same device and inode, so a missing or
  // foreign /proc yields empty.
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
  struct stat bySelf {}, byFd {};
  if (::stat(self.constData(), &bySelf) != 0 || ::fstat(fd, &byFd) != 0 || bySelf.st_dev != byFd.st_dev ||
      bySelf.st_ino != byFd.st_ino)
    return {};
  return self;
}

bool nameLeadsTo(const QString& name, int fd) {
  struct stat byName {}, byFd {};
  // lstat, so a link at name never matches: its own inode differs from the file's.
  return ::lstat(encoded(name).constData(), &byName) == 0 && ::fstat(fd, &byFd) == 0 &&
         byName.st_dev == byFd.st_dev && byName.st_ino == byFd.st_ino;
}

bool writeLockedTemporary(const QString& path, const QByteArray& bytes, UniqueFd* locked, QString* name,
                          QString* why) {
  if (!fileSizeLimitAllows(bytes.size(), why)) return false;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const Outcome outcome = writeTemporary(path, bytes, locked, name, why);
    // Only Retry loops; Done and Failed return at once.
    if (outcome != Outcome::Retry) return outcome == Outcome::Done;
  }
  return fail(why, QStringLiteral("its temporary was taken away %1 times").arg(kAttempts));
}

bool replaceWithBytes(const QString& path, const QByteArray& bytes, LibraryWriteMethod method, QString* why) {
  if (!fileSizeLimitAllows(bytes.size(), why)) return false;
  if (method == LibraryWriteMethod::UnnamedFirst) {
    const Outcome outcome = writeUnnamed(path, bytes, why);
    // Only Unsupported falls back; a failure of the unnamed way is final.
    if (outcome != Outcome::Unsupported) return outcome == Outcome::Done;
  }
  UniqueFd locked;
  QString temporary;
  // locked lives until return, so the temporary stays locked through the rename and no cleaner can
  // remove it in between.
  return writeLockedTemporary(path, bytes, &locked, &temporary, why) && moveIntoPlace(temporary, path, why);
}

void removeStaleTemporaries(const QString& path) {
  const QFileInfo target(path);
  const QString fileName = target.fileName();
  const QDir folder = target.dir();
  const QStringList candidates =
      folder.entryList({fileName + QStringLiteral(".*")}, QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
  for (const QString& candidate : candidates) {
    if (!isTemporaryOf(fileName, candidate)) continue;
    const QString name = folder.filePath(candidate);
    UniqueFd fd(::open(encoded(name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A living writer holds its temporary locked; a killed one no longer does.
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    // The name is checked after locking, so a file put under that name meanwhile is not unlinked.
    if (nameLeadsTo(name, fd.get())) ::unlink(encoded(name).constData());
  }
}

}  // namespace qv
