#pragma once
// Conversions from the framework's property forms to Qt: COLORREF colours and the
// seven-field font description "face, size, bold, italic, underline, strike-out, angle".
#include <cstdint>

#include <QColor>
#include <QFont>
#include <QString>

namespace qv::ui {

// COLORREF: red in the low byte, then green, then blue.
QColor colorFromRef(uint32_t colorRef);
uint32_t refFromColor(const QColor& color);

// Parses the font description; missing or unreadable fields keep Qt's defaults.
// Known Windows faces get a CJK-capable fallback so Chinese texts render.
QFont fontFromSpec(const QString& spec);

// The system's button-face colour (the background of opaque labels and the edit box).
QColor buttonFaceColor();

}  // namespace qv::ui
