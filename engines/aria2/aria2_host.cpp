/*
 * pumpMessages serves pending events only when an application object exists; desktopFolder adds a
 * closing "/" to a non-empty desktop path.
 */
#include "aria2_host.h"

#include <QCoreApplication>
#include <QStandardPaths>

namespace qv::aria2 {

void pumpMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents();
}

QString desktopFolder() {
  QString path = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!path.isEmpty() && !path.endsWith(u'/')) path += u'/';
  return path;
}

}  // namespace qv::aria2
