#pragma once
// Progress bar control: horizontal, no text, optionally without border. Positions outside
// the range are clamped to its ends, as the platform's bar does.
#include "control.h"

class rg_process_bar : public qv::ui::Control {
 public:
  void setRange(int minimum, int maximum);
  int minimum() const;
  int maximum() const;
  void setPosition(int position);
  int position() const;
  void setBorderless(bool borderless);
  bool isBorderless() const;

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  int min_ = 0;
  int max_ = 100;
  int pos_ = 0;
  bool borderless_ = false;
};
