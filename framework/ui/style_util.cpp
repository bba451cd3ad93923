/*
 * Converts the framework's colour and font property forms into Qt values and reads the palette's
 * button colour.
 */
#include "style_util.h"

#include <QApplication>
#include <QPalette>
#include <QStringList>

namespace qv::ui {

QColor colorFromRef(uint32_t colorRef) {
  // Only the low three bytes count: 0x00332211 gives red 0x11, green 0x22 and blue 0x33.
  return QColor(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF);
}

uint32_t refFromColor(const QColor& color) {
  return static_cast<uint32_t>(color.red()) | (static_cast<uint32_t>(color.green()) << 8) |
         (static_cast<uint32_t>(color.blue()) << 16);
}

// fields.value(i) yields an empty string past the end, so missing fields fall back. The size
// applies only when it parses and is above 0, and each flag is set when its field reads as a
// non-zero integer. The seventh field is not read, and any non-empty face gets the CJK fallbacks.
QFont fontFromSpec(const QString& spec) {
  const QStringList fields = spec.split(QLatin1Char(','));
  QFont font;
  const QString face = fields.value(0).trimmed();
  if (!face.isEmpty()) {
    // The Windows face names do not exist here; fontconfig's CJK faces carry the glyphs.
    font.setFamilies({face, QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                      QStringLiteral("Noto Sans CJK SC")});
  }
  bool ok = false;
  const int points = fields.value(1).trimmed().toInt(&ok);
  if (ok && points > 0) font.setPointSize(points);
  auto flag = [&](int i) { return fields.value(i).trimmed().toInt() != 0; };
  font.setBold(flag(2));
  font.setItalic(flag(3));
  font.setUnderline(flag(4));
  font.setStrikeOut(flag(5));
  return font;
}

QColor buttonFaceColor() {
  return QApplication::palette().color(QPalette::Active, QPalette::Button);
}

}  // namespace qv::ui
