/*
 * Implements the combo box control on QComboBox, with every property going through
 * Control::access. Values set before creation are stored and built in, and later ones are queued
 * to the widget. Colours become a style sheet that covers both the box and its popup list. Only
 * user picks raise onSelectionChanged, because it hangs on activated, which QComboBox emits for
 * user interaction and not for setCurrentIndex.
 */
#include "combo_box.h"

#include <QComboBox>

#include "style_util.h"

using namespace qv::ui;

namespace {
void applyColors(QComboBox* c, uint32_t text, uint32_t back) {
  const QString t = colorFromRef(text).name();
  const QString b = colorFromRef(back).name();
  c->setStyleSheet(QStringLiteral("QComboBox { color: %1; background-color: %2; }"
                                  "QComboBox QAbstractItemView { color: %1; background-color: %2; }")
                       .arg(t, b));
}
}  // namespace

// Runs under stateMutex_, so it reads the stored fields directly without locking.
QWidget* rg_combo_box::createWidget(QWidget* parent) {
  auto* c = new QComboBox(parent);
  c->setEditable(false);
  if (!fontSpec_.isEmpty()) c->setFont(fontFromSpec(fontSpec_));
  applyColors(c, textColor_, backColor_);
  c->setPlaceholderText(cue_);
  c->addItems(items_);
  c->setCurrentIndex(current_);
  QObject::connect(c, &QComboBox::activated, c, [this](int) { onSelectionChanged.raise(this); });
  return c;
}

void rg_combo_box::setFontSpec(const QString& spec) {
  // The stored lambda captures by reference because it runs inside this call. The live one
  // captures by value because it may run on the UI thread after this call returns.
  access<QComboBox>([&] { fontSpec_ = spec; }, [spec](QComboBox* c) { c->setFont(fontFromSpec(spec)); });
}

void rg_combo_box::setColors(uint32_t textColorRef, uint32_t backgroundColorRef) {
  access<QComboBox>(
      [&] {
        textColor_ = textColorRef;
        backColor_ = backgroundColorRef;
      },
      [=](QComboBox* c) { applyColors(c, textColorRef, backgroundColorRef); });
}

uint32_t rg_combo_box::textColor() const {
  // The colours are answered from the store alone, since the widget keeps them only in its style
  // sheet.
  std::lock_guard lock(stateMutex_);
  return textColor_;
}

uint32_t rg_combo_box::backgroundColor() const {
  std::lock_guard lock(stateMutex_);
  return backColor_;
}

void rg_combo_box::setCueBanner(const QString& text) {
  access<QComboBox>([&] { cue_ = text; }, [text](QComboBox* c) { c->setPlaceholderText(text); });
}

QString rg_combo_box::cueBanner() const {
  return access<QComboBox>([&] { return cue_; }, [](QComboBox* c) { return c->placeholderText(); });
}

// The returned index comes from the stored list even once the widget exists: with two items
// stored, the new one answers 2.
int rg_combo_box::addItem(const QString& text) {
  return access<QComboBox>(
      [&] {
        items_.append(text);
        return static_cast<int>(items_.size()) - 1;
      },
      [text](QComboBox* c) {
        const int before = c->currentIndex();
        c->addItem(text);
        c->setCurrentIndex(before);  // QComboBox selects its first item; a list box does not
      });
}

void rg_combo_box::clear() {
  access<QComboBox>(
      [&] {
        items_.clear();
        current_ = -1;
      },
      [](QComboBox* c) { c->clear(); });
}

QStringList rg_combo_box::items() const {
  return access<QComboBox>([&] { return items_; },
                           [](QComboBox* c) {
                             QStringList all;
                             for (int i = 0; i < c->count(); ++i) all << c->itemText(i);
                             return all;
                           });
}

int rg_combo_box::currentIndex() const {
  return access<QComboBox>([&] { return current_; }, [](QComboBox* c) { return c->currentIndex(); });
}

void rg_combo_box::setCurrentIndex(int index) {
  access<QComboBox>([&] { current_ = index; }, [index](QComboBox* c) { c->setCurrentIndex(index); });
}
