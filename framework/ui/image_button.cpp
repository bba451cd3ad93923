#include "image_button.h"

#include "button_widgets.h"
#include "sound_player.h"

using namespace qv::ui;

namespace {
QPixmap decode(const QByteArray& bytes) {
  QPixmap p;
  if (!bytes.isEmpty()) p.loadFromData(bytes);
  return p;
}
}  // namespace

void rg_ChaoJiAnNiu::setPictures(const QByteArray& normal, const QByteArray& hover,
                                 const QByteArray& pressed) {
  {
    std::lock_guard lock(stateMutex_);
    normal_ = normal;
    hover_ = hover;
    pressed_ = pressed;
  }
  if (isCreated())
    apply<PictureButtonWidget>([=](PictureButtonWidget* b) {
      b->setStatePictures(decode(normal), decode(hover), decode(pressed));
    });
}

void rg_ChaoJiAnNiu::setClickSound(bool enabled) {
  std::lock_guard lock(stateMutex_);
  clickSound_ = enabled;
}

QWidget* rg_ChaoJiAnNiu::createWidget(QWidget* parent) {
  auto* b = new PictureButtonWidget(parent);
  std::lock_guard lock(stateMutex_);
  b->setStatePictures(decode(normal_), decode(hover_), decode(pressed_));
  QObject::connect(b, &QAbstractButton::clicked, b, [this] {
    bool sound;
    {
      std::lock_guard lock(stateMutex_);
      sound = clickSound_;
    }
    if (sound) playClickSound();
    onClick.raise(this);
  });
  return b;
}
