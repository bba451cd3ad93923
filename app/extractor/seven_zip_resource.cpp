#include "seven_zip_resource.h"

#include <QFile>
#include <mutex>

// Resources of a static library are registered by hand: nothing else references them.
static void registerSevenZipResource() { Q_INIT_RESOURCE(seven_zip); }

namespace qv {

QByteArray sevenZipLibraryResource() {
  static std::once_flag once;
  std::call_once(once, registerSevenZipResource);
  QFile file(QString::fromLatin1(kSevenZipResourcePath));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

}  // namespace qv
