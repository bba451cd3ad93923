#pragma once
// Label control: single line, vertically centred, opaque on the button-face colour.
// A label is static: a press on it drags its form like a press on the background.
#include <cstdint>

#include "control.h"

class rg_label : public qv::ui::Control {
 public:
  enum class Align { Left, Centre };

  void setText(const QString& text);
  QString text() const;
  void setFontSpec(const QString& spec);
  QString fontSpec() const;
  void setTextColor(uint32_t colorRef);
  uint32_t textColor() const;
  void setAlignment(Align align);
  Align alignment() const;

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  QString text_;
  QString fontSpec_;
  uint32_t color_ = 0;
  Align align_ = Align::Left;
};
