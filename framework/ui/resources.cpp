#include "resources.h"

#include <QDirIterator>
#include <QFile>

namespace qv::ui {

QByteArray resourceBytes(const QString& name) {
  QFile file(QStringLiteral(":/rcdata/") + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QByteArray resourceBytes(int id) { return resourceBytes(QString::number(id)); }

QList<QByteArray> allResourceBytes() {
  QList<QByteArray> all;
  for (QDirIterator it(QStringLiteral(":/rcdata"), QDir::Files); it.hasNext();) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly)) all.append(file.readAll());
  }
  return all;
}

}  // namespace qv::ui
