#include "seven_zip_loader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cerrno>

#include "library_file_write.h"
#include "seven_zip_library.h"
#include "seven_zip_resource.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U  // kernels that know it want executable memory files asked for by name
#endif

namespace qv {

namespace {

// The file at `path`, opened without following a link, when it holds exactly `bytes`. The
// descriptor is what gets loaded where /proc can be used, so a file swapped in after the check is
// never mapped.
UniqueFd openHolding(const QString& path, const QByteArray& bytes, QString* why) {
  UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) {
    *why = qt_error_string(errno);
    return {};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != bytes.size()) {
    *why = QStringLiteral("the file there is not the carried library");
    return {};
  }
  QByteArray read(bytes.size(), Qt::Uninitialized);
  qsizetype done = 0;
  while (done < read.size()) {
    const ssize_t n = ::pread(fd.get(), read.data() + done, static_cast<size_t>(read.size() - done), done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  if (done != bytes.size() || read != bytes) {
    *why = QStringLiteral("the file there is not the carried library");
    return {};
  }
  return fd;
}

bool loadFrom(const QString& file, QString* why) {
  if (sevenZipLibraryLoad(file)) return true;
  *why = sevenZipLibraryLoadError();
  return false;
}

// Loads the file open as `fd`: through its descriptor, so exactly the checked bytes are mapped;
// where /proc cannot be used, by its `name` (empty for an unnamed file), right after making sure
// the name still leads to the checked file.
bool loadChecked(const UniqueFd& fd, const QString& name, QString* why) {
  if (const QByteArray self = descriptorPath(fd.get()); !self.isEmpty())
    return loadFrom(QString::fromLatin1(self), why);
  if (name.isEmpty()) {
    *why = QStringLiteral("/proc/self/fd cannot be used, and an unnamed file has no other name to load it by");
    return false;
  }
  if (!nameLeadsTo(name, fd.get())) {
    *why = QStringLiteral("the file was replaced after its check");
    return false;
  }
  return loadFrom(name, why);
}

UniqueFd memoryFile() {
  int fd = ::memfd_create("Vq7z.dll", MFD_CLOEXEC | MFD_ALLOW_SEALING | MFD_EXEC);
  if (fd < 0 && errno == EINVAL) fd = ::memfd_create("Vq7z.dll", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  return UniqueFd(fd);
}

// Writes `bytes` into the unnamed file `fd` and loads it; false with the reason in `why`.
bool loadCopy(const UniqueFd& fd, const QByteArray& bytes, QString* why) {
  if (!writeAllBytes(fd.get(), bytes, why)) return false;
  // Sealed where it can be: nothing in the process changes the bytes once written.
  ::fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return loadChecked(fd, QString(), why);
}

// Where /proc cannot be used: a named temporary "Vq7z.dll.XXXXXX" in `folder`, locked while it is
// written and loaded, and removed right after (the mapping keeps the copy until it is freed).
bool loadNamedCopy(const QString& folder, const QByteArray& bytes, QString* why) {
  UniqueFd locked;
  QString name;
  if (!writeLockedTemporary(QDir(folder).filePath(QStringLiteral("Vq7z.dll")), bytes, &locked, &name, why))
    return false;
  const bool loaded = loadChecked(locked, name, why);
  ::unlink(QFile::encodeName(name).constData());
  return loaded;
}

// An unnamed copy in `folder`, or a named one where /proc cannot be used.
bool loadCopyIn(const QString& folder, const QByteArray& bytes, QString* why) {
  const UniqueFd fd(::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0700));
  if (!fd.valid()) {
    *why = qt_error_string(errno);
    return false;
  }
  if (!descriptorPath(fd.get()).isEmpty()) return loadCopy(fd, bytes, why);
  return loadNamedCopy(folder, bytes, why);
}

// The user's runtime folder and the temporary folder (TMPDIR, else the system's), each once.
QStringList privateCopyFolders() {
  QStringList folders;
  if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR"); !runtime.isEmpty()) folders << runtime;
  if (const QString temporary = QDir::tempPath(); !folders.contains(temporary)) folders << temporary;
  return folders;
}

// Loads a private copy of `bytes`: a memory file, else an unnamed file in the user's runtime or
// the temporary folder (a system may refuse to run code from one of them). None has a name, so a
// killed process leaves nothing behind; the copy goes when the library is freed. Where /proc
// cannot be used, a memory file cannot be loaded, and the copy in a folder is a named one that
// lives only while it is loaded.
bool loadPrivateCopy(const QByteArray& bytes, QString* why) {
  if (!fileSizeLimitAllows(bytes.size(), why)) return false;
  QStringList tried;
  QString reason;
  if (const UniqueFd fd = memoryFile(); !fd.valid())
    tried << QStringLiteral("memory file: ") + qt_error_string(errno);
  else if (descriptorPath(fd.get()).isEmpty())
    tried << QStringLiteral("memory file: /proc/self/fd cannot be used");
  else if (loadCopy(fd, bytes, &reason))
    return true;
  else
    tried << QStringLiteral("memory file: ") + reason;
  for (const QString& folder : privateCopyFolders()) {
    if (loadCopyIn(folder, bytes, &reason)) return true;
    tried << folder + QStringLiteral(": ") + reason;
  }
  *why = tried.join(QStringLiteral("; "));
  return false;
}

}  // namespace

SevenZipLoad loadCarriedSevenZipLibrary(const QString& path) {
  SevenZipLoad result;
  const QByteArray library = sevenZipLibraryResource();
  if (library.isEmpty()) {
    result.failures << QStringLiteral("7-Zip library not loaded: the program carries none");
    return result;
  }
  QString why;
  if (!placeSevenZipLibrary(path, library, &why)) {
    result.failures << QStringLiteral("7-Zip library not written to %1: %2").arg(path, why);
  } else if (const UniqueFd fd = openHolding(path, library, &why); !fd.valid() || !loadChecked(fd, path, &why)) {
    result.failures << QStringLiteral("7-Zip library not loaded from %1: %2").arg(path, why);
  } else {
    result.source = SevenZipSource::BesideProgram;
    return result;
  }

  if (!loadPrivateCopy(library, &why)) {
    result.failures << QStringLiteral("7-Zip library not loaded from a private copy: %1").arg(why);
    return result;
  }
  result.source = SevenZipSource::PrivateCopy;
  return result;
}

}  // namespace qv
