#include "seven_zip_loader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "extract_target.h"  // UniqueFd
#include "library_file_write.h"
#include "seven_zip_library.h"
#include "seven_zip_resource.h"

#ifndef MFD_EXEC
#define MFD_EXEC 0x0010U  // kernels that know it want executable memory files asked for by name
#endif

namespace qv {

namespace {

// The file at `path`, opened without following a link, when it holds exactly `bytes`. The
// descriptor is what gets loaded, so a file swapped in after the check is never mapped.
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

bool loadDescriptor(const UniqueFd& fd, QString* why) {
  if (sevenZipLibraryLoad(QStringLiteral("/proc/self/fd/%1").arg(fd.get()))) return true;
  *why = sevenZipLibraryLoadError();
  return false;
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
  return loadDescriptor(fd, why);
}

// Loads an unnamed copy of `bytes`: a memory file, else an unnamed file in the user's runtime or
// temporary folder (a system may refuse to run code from one of them). None has a name, so a
// killed process leaves nothing behind; the copy goes when the library is freed.
bool loadPrivateCopy(const QByteArray& bytes, QString* why) {
  if (!fileSizeLimitAllows(bytes.size(), why)) return false;
  QStringList tried;
  QString reason;
  if (const UniqueFd fd = memoryFile(); !fd.valid())
    tried << QStringLiteral("memory file: ") + qt_error_string(errno);
  else if (loadCopy(fd, bytes, &reason))
    return true;
  else
    tried << QStringLiteral("memory file: ") + reason;
  for (const char* variable : {"XDG_RUNTIME_DIR", "TMPDIR"}) {
    const QByteArray folder = qgetenv(variable);
    if (folder.isEmpty()) continue;
    const QString name = QString::fromLocal8Bit(folder) + QStringLiteral(": ");
    if (const UniqueFd fd(::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0700)); !fd.valid())
      tried << name + qt_error_string(errno);
    else if (loadCopy(fd, bytes, &reason))
      return true;
    else
      tried << name + reason;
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
  } else if (const UniqueFd fd = openHolding(path, library, &why); !fd.valid() || !loadDescriptor(fd, &why)) {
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
