/*
 * Picture button that stores a normal and a hover picture's bytes and decodes them into a
 * PictureButtonWidget shaped by its picture. It raises onClick with itself as sender on each
 * click.
 */
#include "picture_button.h"

#include "button_widgets.h"

using namespace qv::ui;

void rg_TuXingAnNiu::setPictures(const QByteArray& normal, const QByteArray& hover) {
  access<PictureButtonWidget>(
      [&] {
        normal_ = normal;
        hover_ = hover;
      },
      [=](PictureButtonWidget* b) {
        // There is no pressed picture; an empty QPixmap takes its place.
        b->setStatePictures(decodePicture(normal), decodePicture(hover), QPixmap());
      });
}

void rg_TuXingAnNiu::setPicture(const QByteArray& normal) {
  access<PictureButtonWidget>([&] { normal_ = normal; },
                              [=](PictureButtonWidget* b) { b->setNormalPicture(decodePicture(normal)); });
}

QByteArray rg_TuXingAnNiu::picture() const {
  std::lock_guard lock(stateMutex_);
  return normal_;
}

QWidget* rg_TuXingAnNiu::createWidget(QWidget* parent) {
  auto* b = new PictureButtonWidget(parent);
  b->setShapedByPicture(true);
  b->setStatePictures(decodePicture(normal_), decodePicture(hover_), QPixmap());
  QObject::connect(b, &QAbstractButton::clicked, b, [this] { onClick.raise(this); });
  return b;
}
