#include "pictures_ahead.h"

#include <QHashFunctions>
#include <QPixmap>
#include <QPixmapCache>

namespace qv::ui {

QString pictureCacheKey(const QByteArray& bytes) {
  return QStringLiteral("qv-picture:%1:%2").arg(bytes.size()).arg(qHash(bytes), 0, 16);
}

PicturesAhead::PicturesAhead(std::function<QList<QByteArray>()> collect)
    : worker_([this, collect = std::move(collect)] {
        for (const QByteArray& bytes : collect()) {
          QImage image;
          if (!bytes.isEmpty() && image.loadFromData(bytes)) decoded_.emplace_back(bytes, std::move(image));
        }
      }) {}

PicturesAhead::~PicturesAhead() {
  if (worker_.joinable()) worker_.join();
}

void PicturesAhead::publish() {
  if (!worker_.joinable()) return;
  worker_.join();
  for (auto& [bytes, image] : decoded_) QPixmapCache::insert(pictureCacheKey(bytes), QPixmap::fromImage(std::move(image)));
  decoded_.clear();
}

}  // namespace qv::ui
