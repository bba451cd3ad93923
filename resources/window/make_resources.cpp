// Draws the launcher's own pictures and click sound at build time:
//   500-510.png  button pictures (sizes of the window's controls)
//   click.wav    the buttons' WAVE click
//   background.png  the 720 x 560 background (8-bit RGB) appended to the shipped executable
// Usage: make_resources <output folder>
#include <cmath>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtEndian>

namespace {

// Qt tries the two families in the order given, so the first one installed is used for the CJK
// captions. The size is set in pixels rather than points, so the text matches the fixed pixel
// sizes of the pictures.
QFont captionFont(int pixelSize, bool bold = true) {
  QFont font;
  font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC")});
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  return font;
}

// A rounded button with a vertical gradient and a centred caption.
QImage pillButton(int w, int h, QColor top, QColor bottom, const QString& caption, int textPx) {
  // Premultiplied ARGB filled with transparency keeps the corners outside the rounded rectangle
  // see-through.
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  QLinearGradient fill(0, 0, 0, h);
  fill.setColorAt(0, top);
  fill.setColorAt(1, bottom);
  // Half the height less one gives fully round ends. For example, h = 48 gives a radius of 23
  // inside the 47-pixel-high rectangle drawn below.
  const qreal radius = h / 2.0 - 1;
  p.setPen(QPen(bottom.darker(125), 1));
  p.setBrush(fill);
  // The half-pixel offset with a size of w - 1 by h - 1 puts the 1-pixel border on pixel centres,
  // so the antialiased outline stays inside the image.
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);
  // An empty caption draws no text, and textPx is then unused. Picture 501 is made this way with
  // 0.
  if (!caption.isEmpty()) {
    p.setFont(captionFont(textPx));
    // A translucent black copy, one pixel down and right and drawn before the white text, gives
    // the caption a drop shadow.
    p.setPen(QColor(0, 0, 0, 70));
    p.drawText(QRect(1, 1, w, h), Qt::AlignCenter, caption);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, w, h), Qt::AlignCenter, caption);
  }
  return image;
}

// A 32 x 32 title-bar glyph on a round backdrop.
enum class Glyph { Close, Minimise, MusicOn, MusicOff };

// When hovered, Close gets a red backdrop and every other glyph a blue one. Unhovered backdrops
// are a translucent dark blue.
QImage titleButton(Glyph glyph, bool hover) {
  QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QColor back = hover ? (glyph == Glyph::Close ? QColor(220, 60, 60) : QColor(90, 140, 230))
                      : QColor(20, 30, 50, 150);
  p.setPen(Qt::NoPen);
  p.setBrush(back);
  // The circle is 26 pixels across and inset 3 from each edge, so it is centred on (16, 16) of the
  // 32 x 32 image.
  p.drawEllipse(QRectF(3, 3, 26, 26));
  QPen pen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::Close:
      p.drawLine(QPointF(11, 11), QPointF(21, 21));
      p.drawLine(QPointF(21, 11), QPointF(11, 21));
      break;
    case Glyph::Minimise:
      p.drawLine(QPointF(10, 16), QPointF(22, 16));
      break;
    // Both music glyphs share the note drawing (two filled heads, stems and a beam); MusicOff then
    // adds a red diagonal slash.
    case Glyph::MusicOn:
    case Glyph::MusicOff:
      p.setBrush(Qt::white);
      p.drawEllipse(QPointF(12.5, 21), 2.6, 2.1);
      p.drawEllipse(QPointF(20.5, 19), 2.6, 2.1);
      p.setBrush(Qt::NoBrush);
      // The polyline runs up the left stem, across the slanted beam and down the right stem,
      // joining the two note heads.
      p.drawPolyline(QPolygonF({QPointF(15, 21), QPointF(15, 10), QPointF(23, 8), QPointF(23, 19)}));
      if (glyph == Glyph::MusicOff) {
        p.setPen(QPen(QColor(255, 90, 90), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8), QPointF(24, 24));
      }
      break;
  }
  return image;
}

QImage background() {
  // RGB888 has no alpha channel, matching the 8-bit RGB colour type that the tail tests read from
  // the PNG header.
  QImage image(720, 560, QImage::Format_RGB888);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 560);
  sky.setColorAt(0, QColor(18, 32, 70));
  sky.setColorAt(0.6, QColor(40, 78, 140));
  sky.setColorAt(1, QColor(86, 140, 200));
  p.fillRect(image.rect(), sky);
  // The warm glow is centred towards the upper right and fades to full transparency at radius 260.
  QRadialGradient glow(QPointF(540, 120), 260);
  glow.setColorAt(0, QColor(255, 214, 140, 150));
  glow.setColorAt(1, QColor(255, 214, 140, 0));
  p.fillRect(image.rect(), glow);
  // Two ranges of hills.
  QPainterPath far;
  far.moveTo(0, 330);
  // The far ridge samples a sine every 20 px for x = 0 to 720 inclusive, so its height runs from
  // 270 to 330. The two lines below close it down to the bottom corners.
  for (int x = 0; x <= 720; x += 20) far.lineTo(x, 300 + 30 * std::sin(x / 70.0));
  far.lineTo(720, 560);
  far.lineTo(0, 560);
  p.fillPath(far, QColor(34, 60, 110));
  QPainterPath near;
  near.moveTo(0, 380);
  // The near ridge is lower (336 to 384), with a shorter wavelength and a phase shift, so the two
  // ridges do not line up.
  for (int x = 0; x <= 720; x += 20) near.lineTo(x, 360 + 24 * std::sin(x / 45.0 + 1.3));
  near.lineTo(720, 560);
  near.lineTo(0, 560);
  p.fillPath(near, QColor(24, 44, 84));
  // Title.
  p.setFont(captionFont(54));
  // The shadow copy of the title is offset by 3 px and drawn first, so the light title covers it.
  p.setPen(QColor(0, 0, 0, 90));
  p.drawText(QRect(3, 83, 720, 80), Qt::AlignCenter, QStringLiteral("Quorval"));
  p.setPen(QColor(250, 240, 220));
  p.drawText(QRect(0, 80, 720, 80), Qt::AlignCenter, QStringLiteral("Quorval"));
  p.setFont(captionFont(22, false));
  p.setPen(QColor(220, 230, 250));
  p.drawText(QRect(0, 160, 720, 40), Qt::AlignCenter, QStringLiteral("客户端安装"));
  return image;
}

// A short decaying tick: 16-bit mono PCM, 22050 Hz.
QByteArray clickWave() {
  const int rate = 22050;
  // 40 ms of sound: 22050 * 40 / 1000 = 882 frames, which is 1764 bytes of 16-bit samples.
  const int frames = rate * 40 / 1000;
  QByteArray pcm(frames * 2, '\0');
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    // An 1800 Hz sine times exp(-160 t), scaled by 0.6. At the last frame (t ≈ 0.04) the decay
    // factor is about exp(-6.4) ≈ 0.0017, so the tick fades to near silence without clipping.
    const double v = std::sin(2 * M_PI * 1800 * t) * std::exp(-t * 160) * 0.6;
    // Each sample is scaled to the signed 16-bit range and stored little-endian at byte 2 * i.
    qToLittleEndian<qint16>(static_cast<qint16>(v * 32767), pcm.data() + 2 * i);
  }
  QByteArray wav;
  auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); wav.append(b, 4); };
  auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); wav.append(b, 2); };
  wav.append("RIFF");
  // The RIFF size counts everything after this field: 4 ("WAVE") + 24 (fmt chunk with its header)
  // + 8 (data header) + 1764 = 36 + 1764 = 1800.
  u32(36 + pcm.size());
  wav.append("WAVEfmt ");
  // A PCM format chunk is 16 bytes long.
  u32(16);
  u16(1);         // PCM
  u16(1);         // mono
  u32(rate);
  u32(rate * 2);  // bytes per second
  u16(2);         // bytes per frame
  u16(16);        // bits
  wav.append("data");
  u32(pcm.size());
  wav.append(pcm);
  return wav;
}

// The image is always written as PNG, whatever the file name's extension.
bool save(const QImage& image, const QString& path) { return image.save(path, "PNG"); }

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  // The GUI application is created first because fonts and text drawing need it. Without an output
  // folder the program exits with 2 before writing anything.
  if (argc < 2) return 2;
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // mkpath creates the whole folder chain. Its result is not checked; a failure shows up as failed
  // saves and exit code 1.
  QDir().mkpath(out.path());
  auto at = [&](const QString& name) { return out.filePath(name); };

  const QColor blueTop(92, 160, 255), blueBottom(38, 100, 220);
  const QColor hoverTop(130, 190, 255), hoverBottom(70, 135, 240);
  const QColor pressTop(30, 80, 180), pressBottom(20, 60, 150);
  const QString browse = QStringLiteral("浏览");
  const QString start = QStringLiteral("一键开始下载");

  // `ok &=` keeps going after a failure, so every file is attempted and any single failure makes
  // the exit code 1.
  bool ok = true;
  // 500 and 502 are the browse button when hovered and at rest (70 x 26). 501 is the captionless
  // pressed picture at the start button's size.
  ok &= save(pillButton(70, 26, hoverTop, hoverBottom, browse, 13), at("500.png"));
  ok &= save(pillButton(128, 48, pressTop, pressBottom, QString(), 0), at("501.png"));
  ok &= save(pillButton(70, 26, blueTop, blueBottom, browse, 13), at("502.png"));
  ok &= save(titleButton(Glyph::Close, false), at("503.png"));
  ok &= save(titleButton(Glyph::Close, true), at("504.png"));
  ok &= save(titleButton(Glyph::Minimise, false), at("505.png"));
  ok &= save(titleButton(Glyph::Minimise, true), at("506.png"));
  ok &= save(titleButton(Glyph::MusicOn, false), at("507.png"));
  // 508 and 509 are two orange shades of the start button, with the same caption and size.
  ok &= save(pillButton(128, 48, QColor(255, 176, 80), QColor(236, 120, 30), start, 17), at("508.png"));
  ok &= save(pillButton(128, 48, QColor(255, 150, 50), QColor(220, 96, 20), start, 17), at("509.png"));
  ok &= save(titleButton(Glyph::MusicOff, false), at("510.png"));
  ok &= save(background(), at("background.png"));
  QFile click(at("click.wav"));
  // Writing any byte counts as success. The wave is built in memory and written in one call.
  ok &= click.open(QIODevice::WriteOnly) && click.write(clickWave()) > 0;
  return ok ? 0 : 1;
}
