/*
 * Reads Qt resources under ":/rcdata/" by name or number. pictureResources always returns eleven
 * entries, with an empty one for each missing resource.
 */
#include "resources.h"

#include <QFile>

namespace qv::ui {

QByteArray resourceBytes(const QString& name) {
  QFile file(QStringLiteral(":/rcdata/") + name);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QByteArray resourceBytes(int id) { return resourceBytes(QString::number(id)); }

QList<QByteArray> pictureResources() {
  QList<QByteArray> pictures;
  for (int id = 500; id <= 510; ++id) pictures.append(resourceBytes(id));
  return pictures;
}

}  // namespace qv::ui
