/*
 * Image button that stores the three state pictures' bytes and the click-sound flag under
 * stateMutex_. It decodes the pictures into the widget at creation or on change. On a click it
 * plays the sound if enabled, then raises onClick.
 */
#include "image_button.h"

#include "button_widgets.h"
#include "sound_player.h"

using namespace qv::ui;

void rg_ChaoJiAnNiu::setPictures(const QByteArray& normal, const QByteArray& hover,
                                 const QByteArray& pressed) {
  access<PictureButtonWidget>(
      [&] {
        normal_ = normal;
        hover_ = hover;
        pressed_ = pressed;
      },
      [=](PictureButtonWidget* b) {
        b->setStatePictures(decodePicture(normal), decodePicture(hover), decodePicture(pressed));
      });
}

void rg_ChaoJiAnNiu::setClickSound(bool enabled) {
  std::lock_guard lock(stateMutex_);
  clickSound_ = enabled;
}

QWidget* rg_ChaoJiAnNiu::createWidget(QWidget* parent) {
  auto* b = new PictureButtonWidget(parent);
  b->setStatePictures(decodePicture(normal_), decodePicture(hover_), decodePicture(pressed_));
  QObject::connect(b, &QAbstractButton::clicked, b, [this] {
    bool sound;
    {
      std::lock_guard lock(stateMutex_);
      // The flag is copied out so the lock is not held while the sound plays or handlers run.
      sound = clickSound_;
    }
    if (sound) playClickSound();
    onClick.raise(this);
  });
  return b;
}
