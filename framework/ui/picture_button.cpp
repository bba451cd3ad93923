#include "picture_button.h"

#include "button_widgets.h"

using namespace qv::ui;

namespace {
QPixmap decode(const QByteArray& bytes) {
  QPixmap p;
  if (!bytes.isEmpty()) p.loadFromData(bytes);
  return p;
}
}  // namespace

void rg_TuXingAnNiu::setPictures(const QByteArray& normal, const QByteArray& hover) {
  {
    std::lock_guard lock(stateMutex_);
    normal_ = normal;
    hover_ = hover;
  }
  if (isCreated())
    apply<PictureButtonWidget>([=](PictureButtonWidget* b) {
      b->setStatePictures(decode(normal), decode(hover), QPixmap());
    });
}

void rg_TuXingAnNiu::setPicture(const QByteArray& normal) {
  {
    std::lock_guard lock(stateMutex_);
    normal_ = normal;
  }
  if (isCreated())
    apply<PictureButtonWidget>([=](PictureButtonWidget* b) { b->setNormalPicture(decode(normal)); });
}

QByteArray rg_TuXingAnNiu::picture() const {
  std::lock_guard lock(stateMutex_);
  return normal_;
}

QWidget* rg_TuXingAnNiu::createWidget(QWidget* parent) {
  auto* b = new PictureButtonWidget(parent);
  std::lock_guard lock(stateMutex_);
  b->setShapedByPicture(true);
  b->setStatePictures(decode(normal_), decode(hover_), QPixmap());
  QObject::connect(b, &QAbstractButton::clicked, b, [this] { onClick.raise(this); });
  return b;
}
