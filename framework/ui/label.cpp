/*
 * Label control whose text, font spec, colour and alignment live in fields guarded by stateMutex_.
 * They reach the QLabel either when createWidget builds it or, through access, once it exists.
 */
#include "label.h"

#include <QLabel>

#include "style_util.h"

using namespace qv::ui;

namespace {
Qt::Alignment qtAlign(rg_label::Align a) {
  // Centre maps to horizontal centring and anything else to left; vertical centring is always
  // added.
  return (a == rg_label::Align::Centre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter;
}
void applyColor(QLabel* l, uint32_t colorRef) {
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, colorFromRef(colorRef));
  l->setPalette(p);
}
}  // namespace

QWidget* rg_label::createWidget(QWidget* parent) {
  auto* l = new QLabel(text_, parent);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(false);
  l->setAlignment(qtAlign(align_));
  if (!fontSpec_.isEmpty()) l->setFont(fontFromSpec(fontSpec_));
  QPalette p = l->palette();
  p.setColor(QPalette::Window, buttonFaceColor());
  l->setPalette(p);
  // Filling with the Window role paints the button-face colour and makes the label opaque.
  l->setAutoFillBackground(true);
  applyColor(l, color_);
  // FormWidget::watchStaticChildren installs its drag filter on children that carry this property.
  l->setProperty("qvStatic", true);  // the form drags by it
  return l;
}

void rg_label::setText(const QString& text) {
  access<QLabel>([&] { text_ = text; },
                 [text](QLabel* l) {
                   l->setText(text);
                   l->update();
                 });
}

QString rg_label::text() const {
  return access<QLabel>([&] { return text_; }, [](QLabel* l) { return l->text(); });
}

void rg_label::setFontSpec(const QString& spec) {
  access<QLabel>([&] { fontSpec_ = spec; }, [spec](QLabel* l) { l->setFont(fontFromSpec(spec)); });
}

QString rg_label::fontSpec() const {
  std::lock_guard lock(stateMutex_);
  return fontSpec_;
}

void rg_label::setTextColor(uint32_t colorRef) {
  access<QLabel>([&] { color_ = colorRef; },
                 [colorRef](QLabel* l) {
                   applyColor(l, colorRef);
                   // repaint draws at once, where setText only schedules a paint with update.
                   l->repaint();
                 });
}

uint32_t rg_label::textColor() const {
  // access chooses between two sources: the stored field, or the widget's palette colour converted
  // back.
  return access<QLabel>([&] { return color_; },
                        [](QLabel* l) { return refFromColor(l->palette().color(QPalette::WindowText)); });
}

void rg_label::setAlignment(Align align) {
  access<QLabel>([&] { align_ = align; }, [align](QLabel* l) { l->setAlignment(qtAlign(align)); });
}

rg_label::Align rg_label::alignment() const {
  std::lock_guard lock(stateMutex_);
  return align_;
}
