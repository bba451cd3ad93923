/*
 * Edit box control that keeps its text, read-only flag and font spec in fields guarded by
 * stateMutex_. createWidget builds the QLineEdit from those fields. Each setter goes through
 * access, with one lambda for the field and one for the widget.
 */
#include "edit_box.h"

#include <QLineEdit>

#include "style_util.h"

using namespace qv::ui;

QWidget* rg_edit_box::createWidget(QWidget* parent) {
  auto* e = new QLineEdit(text_, parent);
  e->setReadOnly(readOnly_);
  e->setEchoMode(QLineEdit::Normal);
  e->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (!fontSpec_.isEmpty()) e->setFont(fontFromSpec(fontSpec_));
  // The native frame is off; the style sheet below draws the one-pixel grey border on the
  // button-face colour instead.
  e->setFrame(false);
  const QColor face = buttonFaceColor();
  e->setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; border: 1px solid #7A7A7A; }")
                       .arg(face.name()));
  return e;
}

void rg_edit_box::setText(const QString& text) {
  access<QLineEdit>([&] { text_ = text; }, [text](QLineEdit* e) { e->setText(text); });
}

QString rg_edit_box::text() const {
  return access<QLineEdit>([&] { return text_; }, [](QLineEdit* e) { return e->text(); });
}

void rg_edit_box::setReadOnly(bool readOnly) {
  access<QLineEdit>([&] { readOnly_ = readOnly; }, [readOnly](QLineEdit* e) { e->setReadOnly(readOnly); });
}

bool rg_edit_box::isReadOnly() const {
  std::lock_guard lock(stateMutex_);
  return readOnly_;
}

void rg_edit_box::setFontSpec(const QString& spec) {
  access<QLineEdit>([&] { fontSpec_ = spec; }, [spec](QLineEdit* e) { e->setFont(fontFromSpec(spec)); });
}

QString rg_edit_box::fontSpec() const {
  std::lock_guard lock(stateMutex_);
  return fontSpec_;
}
