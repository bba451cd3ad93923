#pragma once
// Edit box control: single line, on the button-face colour with a plain one-pixel border.
#include "control.h"

class rg_edit_box : public qv::ui::Control {
 public:
  void setText(const QString& text);
  QString text() const;
  void setReadOnly(bool readOnly);
  bool isReadOnly() const;
  void setFontSpec(const QString& spec);
  QString fontSpec() const;

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  QString text_;
  QString fontSpec_;
  bool readOnly_ = false;
};
