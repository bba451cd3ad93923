#include "seven_zip_resource.h"

#include <cstdio>
#include <mutex>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

// Resources of a static library are registered by hand: nothing else references them.
static void registerSevenZipResource() { Q_INIT_RESOURCE(seven_zip); }

namespace qv {

namespace {

bool holdsExactly(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  if (file.size() != bytes.size() || !file.open(QIODevice::ReadOnly)) return false;
  return file.readAll() == bytes;
}

}  // namespace

QByteArray sevenZipLibraryResource() {
  static std::once_flag once;
  std::call_once(once, registerSevenZipResource);
  QFile file(QString::fromLatin1(kSevenZipResourcePath));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool placeSevenZipLibrary(const QString& path) {
  const QByteArray library = sevenZipLibraryResource();
  if (library.isEmpty()) return false;
  // A link is replaced, never written through or trusted.
  if (!QFileInfo(path).isSymLink() && holdsExactly(path, library)) return true;

  QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
  if (!temp.open()) return false;
  if (temp.write(library) != library.size() || !temp.flush()) return false;
  temp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                      QFileDevice::ReadOther);
  // rename(2) replaces what is there in one step; QFile::rename would refuse an existing file.
  if (std::rename(QFile::encodeName(temp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
    return false;
  temp.setAutoRemove(false);
  return true;
}

}  // namespace qv
