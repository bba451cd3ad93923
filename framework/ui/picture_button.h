#pragma once
// Picture button: a normal and a hover picture; its shape follows the picture's opaque
// part. onClick is raised on the UI thread with this control as the sender.
#include <QByteArray>

#include "control.h"
#include "event.h"

class rg_TuXingAnNiu : public qv::ui::Control {
 public:
  qv::Event<> onClick;

  void setPictures(const QByteArray& normal, const QByteArray& hover);
  // Replaces the normal picture, recomputes the shape and repaints at once (any thread).
  void setPicture(const QByteArray& normal);
  QByteArray picture() const;  // the normal picture's bytes

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  QByteArray normal_, hover_;
};
