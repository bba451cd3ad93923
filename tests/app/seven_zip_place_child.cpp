// One launcher's part of the library start-up, for the test of launchers started together:
// waits for a byte on standard input (the common start signal), places the carried library at
// the given path and loads it from there. Exit 0 when both worked.
#include <cstdio>
#include <unistd.h>

#include <QString>

#include "seven_zip_library.h"
#include "seven_zip_resource.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  char go = 0;
  if (::read(0, &go, 1) != 1) return 3;
  const QString path = QString::fromLocal8Bit(argv[1]);
  if (!qv::placeSevenZipLibrary(path)) {
    std::fprintf(stderr, "placing the library failed\n");
    return 1;
  }
  if (!sevenZipLibraryLoad(path)) {
    std::fprintf(stderr, "load failed: %s\n", qPrintable(sevenZipLibraryLoadError()));
    return 1;
  }
  return 0;
}
