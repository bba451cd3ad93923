// One start's part of the 7-Zip library set-up, as a process of its own so that the tests can
// start several together, kill it, limit its file sizes or run it as another user.
//
//   seven_zip_place_child [--wait-go] [--as-nobody] [--file-size-limit BYTES] PATH
//     places and loads the carried library for PATH like the start-up worker. Prints
//     "source=beside|private|none", "mapped=<file the library's code is mapped from>", then frees
//     the library and prints "mapped-after-free=<same, empty when unmapped>" and
//     "copies-open=<descriptors still open on a private copy>". Failure lines go to standard
//     error. Exit 0 when loaded, 1 when not.
//     --wait-go: waits for a byte on standard input first (the common start signal).
//     --as-nobody: as root, runs as user and group 65534 from then on (a folder root owns
//     cannot be written); does nothing for other users.
//     --file-size-limit: soft and hard RLIMIT_FSIZE; SIGXFSZ keeps its default, so a write
//     past the limit kills the child.
//   seven_zip_place_child --write-forever unnamed|named PATH
//     removes PATH and writes the library there again and again, one line on standard output
//     after each write (for tests that kill it in the middle).
#include <dlfcn.h>
#include <grp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library_file_write.h"
#include "seven_zip_library.h"
#include "seven_zip_loader.h"
#include "seven_zip_resource.h"

namespace {

constexpr uid_t kNobody = 65534;

// The file that holds the code at `address`, as /proc/self/maps names it.
QString mappedFileOf(quintptr address) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return QStringLiteral("?");
  // Files in /proc report no size: read to the end rather than asking atEnd().
  for (const QByteArray& line : maps.readAll().split('\n')) {
    const QStringList fields = QString::fromLocal8Bit(line).split(u' ', Qt::SkipEmptyParts);
    const QStringList range = fields.value(0).split(u'-');
    bool okLow = false, okHigh = false;
    const quintptr low = range.value(0).toULongLong(&okLow, 16);
    const quintptr high = range.value(1).toULongLong(&okHigh, 16);
    if (okLow && okHigh && address >= low && address < high) return fields.mid(5).join(u' ');
  }
  return {};
}

int openPrivateCopies() {
  int count = 0;
  const QDir fds(QStringLiteral("/proc/self/fd"));
  for (const QFileInfo& fd : fds.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
    if (fd.symLinkTarget().contains(QLatin1String("memfd:Vq7z.dll"))) ++count;
  return count;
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

int placeAndLoad(const QString& path) {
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
  std::printf("mapped=%s\n", code ? qPrintable(mappedFileOf(code)) : "");
  sevenZipLibraryFree();
  std::printf("mapped-after-free=%s\n", code ? qPrintable(mappedFileOf(code)) : "");
  std::printf("copies-open=%d\n", openPrivateCopies());
  std::fflush(stdout);
  return load.source == qv::SevenZipSource::None ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool waitGo = false;
  int i = 1;
  for (; i < argc - 1; ++i) {
    if (std::strcmp(argv[i], "--write-forever") == 0) {
      if (argc - i != 3) return 2;
      return writeForever(QString::fromLocal8Bit(argv[i + 1]), QString::fromLocal8Bit(argv[i + 2]));
    }
    if (std::strcmp(argv[i], "--wait-go") == 0) {
      waitGo = true;
    } else if (std::strcmp(argv[i], "--as-nobody") == 0) {
      if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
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
  return placeAndLoad(QString::fromLocal8Bit(argv[i]));
}
