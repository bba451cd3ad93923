#pragma once
// Combo box control: a drop-down list (not editable) with its own text and background
// colours and a cue banner shown while nothing is selected. onSelectionChanged is raised
// (UI thread, sender = this control) when the user picks an item.
#include <cstdint>

#include <QStringList>

#include "control.h"
#include "event.h"

class rg_combo_box : public qv::ui::Control {
 public:
  qv::Event<> onSelectionChanged;

  void setFontSpec(const QString& spec);
  void setColors(uint32_t textColorRef, uint32_t backgroundColorRef);
  uint32_t textColor() const;
  uint32_t backgroundColor() const;
  void setCueBanner(const QString& text);
  QString cueBanner() const;

  // Appends an item; adding does not select it. Returns the new item's index.
  int addItem(const QString& text);
  void clear();
  QStringList items() const;
  int currentIndex() const;  // -1 when nothing is selected
  void setCurrentIndex(int index);  // programmatic: raises no event

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  QString fontSpec_;
  uint32_t textColor_ = 0;
  uint32_t backColor_ = 0xFFFFFF;
  QString cue_;
  QStringList items_;
  int current_ = -1;
};
