// Pictures decoded on a thread before they are needed reach Qt's pixmap cache, where the
// controls' picture decoding finds them; what is no picture is left out.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPixmap>
#include <QPixmapCache>

#include "button_widgets.h"
#include "pictures_ahead.h"

namespace {

QByteArray pngOf(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

TEST(PicturesAhead, PublishedPicturesAreFoundAndOtherBytesAreLeftOut) {
  QPixmapCache::clear();
  const QByteArray red = pngOf(7, 5, qRgb(255, 0, 0));
  const QByteArray blue = pngOf(3, 9, qRgb(0, 0, 255));
  const QByteArray notAPicture("RIFF\x10\0\0\0WAVEfmt ", 16);
  const QByteArray truncated = red.left(red.size() / 2);

  qv::ui::PicturesAhead ahead([&] { return QList<QByteArray>{red, notAPicture, QByteArray(), blue, truncated}; });
  ahead.publish();
  ahead.publish();  // a second call does nothing

  for (const QByteArray& bytes : {red, blue}) {
    QPixmap cached;
    ASSERT_TRUE(QPixmapCache::find(qv::ui::pictureCacheKey(bytes), &cached));
    const QPixmap decoded = qv::ui::decodePicture(bytes);
    EXPECT_EQ(decoded.cacheKey(), cached.cacheKey()) << "decoded again instead of taken from the cache";
  }
  EXPECT_EQ(qv::ui::decodePicture(red).size(), QSize(7, 5));
  EXPECT_EQ(qv::ui::decodePicture(blue).toImage().pixel(1, 1), qRgb(0, 0, 255));

  for (const QByteArray& bytes : {notAPicture, truncated}) {
    QPixmap none;
    EXPECT_FALSE(QPixmapCache::find(qv::ui::pictureCacheKey(bytes), &none));
    EXPECT_TRUE(qv::ui::decodePicture(bytes).isNull());
  }
}

TEST(PicturesAhead, PicturesNotDecodedAheadAreStillDecoded) {
  QPixmapCache::clear();
  const QByteArray green = pngOf(4, 4, qRgb(0, 255, 0));
  { qv::ui::PicturesAhead unpublished([&] { return QList<QByteArray>{green}; }); }  // joined, never published
  QPixmap none;
  EXPECT_FALSE(QPixmapCache::find(qv::ui::pictureCacheKey(green), &none));
  EXPECT_EQ(qv::ui::decodePicture(green).size(), QSize(4, 4));
}
