#include "pictures_ahead.h"

#include <QHashFunctions>
#include <QPixmap>
#include <QPixmapCache>
#include <QThread>

namespace qv::ui {

QString pictureCacheKey(const QByteArray& bytes) {
  return QStringLiteral("qv-picture:%1:%2").arg(bytes.size()).arg(qHash(bytes), 0, 16);
}

namespace {

const char* formatNamedBy(const QByteArray& bytes) {
  struct Signature {
    QByteArrayView start;
    const char* format;
  };
  static constexpr Signature kSignatures[] = {
      {QByteArrayView("\x89PNG\r\n\x1a\n"), "PNG"},
      {QByteArrayView("\xff\xd8\xff"), "JPEG"},
      {QByteArrayView("GIF8"), "GIF"},
      {QByteArrayView("BM"), "BMP"},
  };
  for (const Signature& s : kSignatures)
    if (bytes.startsWith(s.start)) return s.format;
  return nullptr;
}

}  // namespace

QImage decodeImage(const QByteArray& bytes) {
  QImage image;
  if (bytes.isEmpty()) return image;
  const char* format = formatNamedBy(bytes);
  if (format && image.loadFromData(bytes, format)) return image;
  image.loadFromData(bytes);  // no known signature, or a file its signature does not fit
  return image;
}

PicturesAhead::PicturesAhead(std::function<QList<QByteArray>()> collect) {
  // Qt takes the first thread that touches its thread data for its main thread, and the worker
  // makes Qt objects (files) before the application object exists: claim this thread first,
  // whatever the timing.
  QThread::currentThread();
  worker_ = std::thread([this, collect = std::move(collect), allowed = decodeAllowed_.get_future()]() mutable {
    const QList<QByteArray> pictures = collect();
    if (!allowed.get()) return;
    for (const QByteArray& bytes : pictures) {
      QImage image = decodeImage(bytes);
      if (!image.isNull()) decoded_.emplace_back(bytes, std::move(image));
    }
  });
}

PicturesAhead::~PicturesAhead() {
  allowDecoding(false);
  if (worker_.joinable()) worker_.join();
}

void PicturesAhead::allowDecoding(bool allowed) {
  if (decodeAnswered_) return;
  decodeAnswered_ = true;
  decodeAllowed_.set_value(allowed);
}

void PicturesAhead::applicationReady() { allowDecoding(true); }

void PicturesAhead::publish() {
  if (!worker_.joinable()) return;
  applicationReady();
  worker_.join();
  for (auto& [bytes, image] : decoded_) QPixmapCache::insert(pictureCacheKey(bytes), QPixmap::fromImage(std::move(image)));
  decoded_.clear();
}

}  // namespace qv::ui
