/*
 * Reads the carried library from the program's resources and makes a given path hold exactly those
 * bytes, leaving a matching plain file alone and otherwise replacing it whole through
 * library_file_write.
 */
#include "seven_zip_resource.h"

#include <mutex>

#include <QFile>
#include <QFileInfo>

#include "library_file_write.h"

// Resources of a static library are registered by hand: nothing else references them.
static void registerSevenZipResource() { Q_INIT_RESOURCE(seven_zip); }

namespace qv {

namespace {

bool holdsExactly(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  // Sizes are compared first, so a file of another size is never read.
  if (file.size() != bytes.size() || !file.open(QIODevice::ReadOnly)) return false;
  return file.readAll() == bytes;
}

}  // namespace

QByteArray sevenZipLibraryResource() {
  static std::once_flag once;
  // call_once registers the resource once even when threads call together; each call still reads
  // the bytes anew.
  std::call_once(once, registerSevenZipResource);
  QFile file(QString::fromLatin1(kSevenZipResourcePath));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool holdsSevenZipLibrary(const QString& path) {
  const QFileInfo file(path);
  return file.isFile() && !file.isSymLink() && holdsExactly(path, sevenZipLibraryResource());
}

bool placeSevenZipLibrary(const QString& path, QString* why) {
  return placeSevenZipLibrary(path, sevenZipLibraryResource(), why);
}

bool placeSevenZipLibrary(const QString& path, const QByteArray& library, QString* why) {
  // An empty library is refused, so an empty file never replaces the library.
  if (library.isEmpty()) {
    if (why) *why = QStringLiteral("the program carries no 7-Zip library");
    return false;
  }
  // Stale temporaries go first, so a killed start's leftovers never outlive a run that finds the
  // library already in place.
  removeStaleTemporaries(path);
  // A link is replaced, never written through or trusted.
  if (!QFileInfo(path).isSymLink() && holdsExactly(path, library)) return true;
  return replaceWithBytes(path, library, LibraryWriteMethod::UnnamedFirst, why);
}

}  // namespace qv
