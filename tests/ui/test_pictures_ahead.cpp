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

// Fills a width x height RGB32 image with one colour and saves it in the named format through a
// QBuffer; pngOf is its PNG case.
QByteArray encoded(int width, int height, QRgb colour, const char* format) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes;
}

QByteArray pngOf(int width, int height, QRgb colour) { return encoded(width, height, colour, "PNG"); }

}  // namespace

// Publish puts each decodable byte list into QPixmapCache under pictureCacheKey(bytes).
// decodePicture then returns that cached pixmap, so the cacheKey values match. A WAVE header,
// empty bytes and a half PNG stay out of the cache.
TEST(PicturesAhead, PublishedPicturesAreFoundAndOtherBytesAreLeftOut) {
  QPixmapCache::clear();
  const QByteArray red = pngOf(7, 5, qRgb(255, 0, 0));
  const QByteArray blue = pngOf(3, 9, qRgb(0, 0, 255));
  const QByteArray notAPicture("RIFF\x10\0\0\0WAVEfmt ", 16);
  // Half of red's bytes: the PNG signature is intact but the data is cut.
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

// A PicturesAhead destroyed without publish leaves the cache empty, yet decodePicture still
// decodes the bytes itself, 4 x 4.
TEST(PicturesAhead, PicturesNotDecodedAheadAreStillDecoded) {
  QPixmapCache::clear();
  const QByteArray green = pngOf(4, 4, qRgb(0, 255, 0));
  { qv::ui::PicturesAhead unpublished([&] { return QList<QByteArray>{green}; }); }  // joined, never published
  QPixmap none;
  EXPECT_FALSE(QPixmapCache::find(qv::ui::pictureCacheKey(green), &none));
  EXPECT_EQ(qv::ui::decodePicture(green).size(), QSize(4, 4));
}

// decodeImage goes by content. PPM decodes without any signature being checked here. A PNG
// signature followed by 'x' bytes, a text starting with "BM", and empty bytes all give a null
// image.
TEST(PicturesAhead, EveryPictureFormatDecodesWhateverItsFirstBytesSay) {
  struct Case {
    const char* what;
    QByteArray bytes;
    QSize size;  // empty: no picture
  };
  const QByteArray png = encoded(6, 2, qRgb(9, 9, 9), "PNG");
  // Qt writes no GIF: the common 1 x 1 one, by hand.
  const QByteArray kGif1x1 = QByteArray::fromHex(
      "47494638396101000100800000ffffff00000021f90401000000002c00000000010001000002024401003b");
  const Case cases[] = {
      {"PNG", png, QSize(6, 2)},
      {"JPEG", encoded(8, 3, qRgb(200, 10, 10), "JPEG"), QSize(8, 3)},
      {"BMP", encoded(5, 4, qRgb(10, 200, 10), "BMP"), QSize(5, 4)},
      {"GIF", kGif1x1, QSize(1, 1)},
      {"a format without a signature here (PPM)", encoded(2, 7, qRgb(1, 2, 3), "PPM"), QSize(2, 7)},
      {"a PNG signature over other bytes", png.left(8) + QByteArray(64, 'x'), QSize()},
      {"BM that starts a text, not a bitmap", QByteArray("BMW is a car"), QSize()},
      {"empty", QByteArray(), QSize()},
  };
  // An empty expected size means a null image; the size is compared only for real pictures.
  for (const Case& c : cases) {
    const QImage image = qv::ui::decodeImage(c.bytes);
    EXPECT_EQ(image.isNull(), c.size.isEmpty()) << c.what;
    if (!c.size.isEmpty()) {
      EXPECT_EQ(image.size(), c.size) << c.what;
    }
  }
}
