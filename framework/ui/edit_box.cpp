#include "edit_box.h"

#include <QLineEdit>

#include "style_util.h"

using namespace qv::ui;

QWidget* rg_edit_box::createWidget(QWidget* parent) {
  std::lock_guard lock(stateMutex_);
  auto* e = new QLineEdit(text_, parent);
  e->setReadOnly(readOnly_);
  e->setEchoMode(QLineEdit::Normal);
  e->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (!fontSpec_.isEmpty()) e->setFont(fontFromSpec(fontSpec_));
  e->setFrame(false);
  const QColor face = buttonFaceColor();
  e->setStyleSheet(QStringLiteral("QLineEdit { background-color: %1; border: 1px solid #7A7A7A; }")
                       .arg(face.name()));
  return e;
}

void rg_edit_box::setText(const QString& text) {
  {
    std::lock_guard lock(stateMutex_);
    text_ = text;
  }
  if (isCreated()) apply<QLineEdit>([text](QLineEdit* e) { e->setText(text); });
}

QString rg_edit_box::text() const {
  if (!isCreated()) {
    std::lock_guard lock(stateMutex_);
    return text_;
  }
  return query<QLineEdit>([](QLineEdit* e) { return e->text(); });
}

void rg_edit_box::setReadOnly(bool readOnly) {
  {
    std::lock_guard lock(stateMutex_);
    readOnly_ = readOnly;
  }
  if (isCreated()) apply<QLineEdit>([readOnly](QLineEdit* e) { e->setReadOnly(readOnly); });
}

bool rg_edit_box::isReadOnly() const {
  std::lock_guard lock(stateMutex_);
  return readOnly_;
}

void rg_edit_box::setFontSpec(const QString& spec) {
  {
    std::lock_guard lock(stateMutex_);
    fontSpec_ = spec;
  }
  if (isCreated()) apply<QLineEdit>([spec](QLineEdit* e) { e->setFont(fontFromSpec(spec)); });
}

QString rg_edit_box::fontSpec() const {
  std::lock_guard lock(stateMutex_);
  return fontSpec_;
}
