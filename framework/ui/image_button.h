#pragma once
// Image button: draws one of three pictures (normal, hover, pressed) stretched over its
// area, shows a tooltip and plays the click sound. onClick is raised on the UI thread with
// this control as the sender.
#include <QByteArray>

#include "control.h"
#include "event.h"

class rg_ChaoJiAnNiu : public qv::ui::Control {
 public:
  qv::Event<> onClick;

  // PNG (or any decodable) bytes of the three state pictures.
  void setPictures(const QByteArray& normal, const QByteArray& hover, const QByteArray& pressed);
  void setClickSound(bool enabled);

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  QByteArray normal_, hover_, pressed_;
  bool clickSound_ = true;
};
