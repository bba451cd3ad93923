// One start's part of the 7-Zip library set-up, as a process of its own so that the tests can
// start several together, kill it, limit its file sizes or run it as another user.
//
//   seven_zip_place_child [--hide-proc] [--wait-go] [--as-nobody] [--file-size-limit BYTES] PATH
//     places and loads the carried library for PATH like the start-up worker. Prints
//     "source=beside|private|none", "mapped=<file the library's code is mapped from>", then frees
//     the library and prints "mapped-after-free=<same, empty when unmapped>" and
//     "copies-open=<descriptors still open on a private copy>". Failure lines go to standard
//     error. Exit 0 when loaded, 1 when not.
//     --hide-proc: in a mount namespace of its own, mounts an empty tmpfs over /proc, as in a
//     container or chroot without it (the reports above read descriptors opened before). Exit 4
//     with the reason when no such namespace can be made (not root, or no namespaces here).
//     --wait-go: waits for a byte on standard input first (the common start signal).
//     --as-nobody: as root, runs as user and group 65534 from then on (a folder root owns
//     cannot be written); does nothing for other users.
//     --file-size-limit: soft and hard RLIMIT_FSIZE; SIGXFSZ keeps its default, so a write
//     past the limit kills the child.
//   seven_zip_place_child --write-forever unnamed|named PATH
//     removes PATH and writes the library there again and again, one line on standard output
//     after each write (for tests that kill it in the middle).
//   seven_zip_place_child --hold-temporary half|whole PATH
//     writes the first half or all of the library into a locked temporary beside PATH, as a writer
//     does before its rename, prints the temporary's path and waits until standard input ends (for
//     tests that kill a writer while its temporary is there).
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QFile>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library_file_write.h"
#include "seven_zip_library.h"
#include "seven_zip_loader.h"
#include "seven_zip_resource.h"
#include "unprivileged_user.h"

namespace {


// What the reports read of /proc, opened at the start: they still work once /proc is hidden.
struct OwnProc {
  int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  int fds = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  OwnProc() = default;
  ~OwnProc() {
    for (const int fd : {maps, fds})
      if (fd >= 0) ::close(fd);
  }
  OwnProc(const OwnProc&) = delete;
  OwnProc& operator=(const OwnProc&) = delete;
};

QByteArray readWhole(int fd) {
  QByteArray all;
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) return all;
    all.append(buffer, n);
    at += n;
  }
}

// The file that holds the code at `address`, as /proc/self/maps names it.
QString mappedFileOf(const OwnProc& proc, quintptr address) {
  if (proc.maps < 0) return QStringLiteral("?");
  for (const QByteArray& line : readWhole(proc.maps).split('\n')) {
    const QStringList fields = QString::fromLocal8Bit(line).split(u' ', Qt::SkipEmptyParts);
    const QStringList range = fields.value(0).split(u'-');
    bool okLow = false, okHigh = false;
    const quintptr low = range.value(0).toULongLong(&okLow, 16);
    const quintptr high = range.value(1).toULongLong(&okHigh, 16);
    if (okLow && okHigh && address >= low && address < high) return fields.mid(5).join(u' ');
  }
  return {};
}

// Descriptors still open on a copy of the library (a memory file or a removed temporary).
int openPrivateCopies(const OwnProc& proc) {
  if (proc.fds < 0) return -1;
  DIR* listing = ::fdopendir(::dup(proc.fds));
  if (!listing) return -1;
  ::rewinddir(listing);
  int count = 0;
  while (const dirent* entry = ::readdir(listing)) {
    char target[4096];
    const ssize_t n = ::readlinkat(proc.fds, entry->d_name, target, sizeof target - 1);
    if (n > 0 && QByteArray(target, n).contains("Vq7z.dll")) ++count;
  }
  ::closedir(listing);
  return count;
}

// A mount namespace of its own with an empty tmpfs over /proc; false with the reason printed.
bool hideProc() {
  if (::unshare(CLONE_NEWNS) != 0) {
    std::perror("no mount namespace: unshare");
    return false;
  }
  // Private first, so that nothing mounted here reaches the rest of the machine.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("none", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=16k") != 0) {
    std::perror("no mount namespace: mount");
    return false;
  }
  return true;
}

int writeForever(const QString& method, const QString& path) {
  const QByteArray library = qv::sevenZipLibraryResource();
  const auto how = method == QLatin1String("named") ? qv::LibraryWriteMethod::NamedTemporary
                                                     : qv::LibraryWriteMethod::UnnamedFirst;
  for (long round = 1;; ++round) {
    QFile::remove(path);
    QString why;
    if (!qv::replaceWithBytes(path, library, how, &why)) {
      std::fprintf(stderr, "write failed: %s\n", qPrintable(why));
      return 1;
    }
    std::printf("%ld\n", round);
    std::fflush(stdout);
  }
}

int holdTemporary(const QString& part, const QString& path) {
  QByteArray bytes = qv::sevenZipLibraryResource();
  if (part == QLatin1String("half")) bytes.truncate(bytes.size() / 2);
  qv::UniqueFd locked;
  QString temporary, why;
  if (!qv::writeLockedTemporary(path, bytes, &locked, &temporary, &why)) {
    std::fprintf(stderr, "write failed: %s\n", qPrintable(why));
    return 1;
  }
  std::printf("%s\n", qPrintable(temporary));
  std::fflush(stdout);
  // Held until killed; ends with the test, whose end closes this input.
  char ignored;
  while (::read(0, &ignored, 1) > 0) {
  }
  return 0;
}

int placeAndLoad(const OwnProc& proc, const QString& path) {
  const qv::SevenZipLoad load = qv::loadCarriedSevenZipLibrary(path);
  for (const QString& failure : load.failures) std::fprintf(stderr, "%s\n", qPrintable(failure));
  const char* source = load.source == qv::SevenZipSource::BesideProgram ? "beside"
                       : load.source == qv::SevenZipSource::PrivateCopy ? "private"
                                                                        : "none";
  std::printf("source=%s\n", source);
  quintptr code = 0;
  if (load.source != qv::SevenZipSource::None) {
    QString error;
    const auto library = qv::sevenZipLibraryHolder(&error);
    code = library ? reinterpret_cast<quintptr>(library->createObject) : 0;
  }
  std::printf("mapped=%s\n", code ? qPrintable(mappedFileOf(proc, code)) : "");
  sevenZipLibraryFree();
  std::printf("mapped-after-free=%s\n", code ? qPrintable(mappedFileOf(proc, code)) : "");
  std::printf("copies-open=%d\n", openPrivateCopies(proc));
  std::fflush(stdout);
  return load.source == qv::SevenZipSource::None ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const OwnProc proc;
  bool waitGo = false;
  int i = 1;
  for (; i < argc - 1; ++i) {
    if (std::strcmp(argv[i], "--write-forever") == 0) {
      if (argc - i != 3) return 2;
      return writeForever(QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2]));
    }
    if (std::strcmp(argv[i], "--hold-temporary") == 0) {
      if (argc - i != 3) return 2;
      return holdTemporary(QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2]));
    }
    if (std::strcmp(argv[i], "--hide-proc") == 0) {
      if (!hideProc()) return 4;
    } else if (std::strcmp(argv[i], "--wait-go") == 0) {
      waitGo = true;
    } else if (std::strcmp(argv[i], "--as-nobody") == 0) {
      if (!qv::test::becomeNobodyWhenRoot()) {
        std::perror("dropping to nobody");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--file-size-limit") == 0 && i + 1 < argc - 1) {
      const rlim_t limit = std::strtoull(argv[++i], nullptr, 10);
      const struct rlimit both {limit, limit};
      if (::setrlimit(RLIMIT_FSIZE, &both) != 0) return 2;
    } else {
      return 2;
    }
  }
  if (i != argc - 1) return 2;
  char go = 0;
  if (waitGo && ::read(0, &go, 1) != 1) return 3;
  return placeAndLoad(proc, QString::fromLocal8Bit(argv[i]));
}
