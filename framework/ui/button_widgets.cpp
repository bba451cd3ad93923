/*
 * Decodes picture bytes into pixmaps and draws a button from up to three state pictures stretched
 * to the widget. Hover is tracked through enter and leave events. While the button is down the
 * pressed picture wins, then the hover picture, then the normal one. With shaping on, the normal
 * picture's alpha at the current size becomes the widget mask, rebuilt on each resize or picture
 * change.
 */
#include "button_widgets.h"

#include <QBitmap>
#include <QPainter>
#include <QPixmapCache>

#include "pictures_ahead.h"

namespace qv::ui {

QPixmap decodePicture(const QByteArray& bytes) {
  QPixmap p;
  // A picture already in the pixmap cache under its key is returned without decoding; a freshly
  // decoded one is not inserted here.
  if (bytes.isEmpty() || QPixmapCache::find(pictureCacheKey(bytes), &p)) return p;
  return QPixmap::fromImage(decodeImage(bytes));
}

PictureButtonWidget::PictureButtonWidget(QWidget* parent) : QAbstractButton(parent) {
  setMouseTracking(true);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void PictureButtonWidget::setStatePictures(const QPixmap& normal, const QPixmap& hover,
                                           const QPixmap& pressed) {
  normal_ = normal;
  hover_ = hover;
  pressed_ = pressed;
  updateShape();
  update();
}

void PictureButtonWidget::setNormalPicture(const QPixmap& normal) {
  normal_ = normal;
  updateShape();
  repaint();
}

void PictureButtonWidget::setShapedByPicture(bool shaped) {
  shaped_ = shaped;
  updateShape();
}

void PictureButtonWidget::updateShape() {
  if (!shaped_ || normal_.isNull() || width() <= 0 || height() <= 0) {
    clearMask();
    return;
  }
  // The picture is scaled to the widget size because paintEvent stretches it to rect(), so the
  // mask and the drawing line up.
  const QPixmap scaled = normal_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (scaled.hasAlphaChannel())
    setMask(scaled.mask());
  else
    clearMask();
}

void PictureButtonWidget::paintEvent(QPaintEvent*) {
  const QPixmap* picture = &normal_;
  if (isDown() && !pressed_.isNull())
    picture = &pressed_;
  else if ((hovered_ || isDown()) && !hover_.isNull())
    picture = &hover_;
  if (picture->isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (!isEnabled()) painter.setOpacity(0.45);
  painter.drawPixmap(rect(), *picture);
}

void PictureButtonWidget::resizeEvent(QResizeEvent* e) {
  QAbstractButton::resizeEvent(e);
  updateShape();
}

void PictureButtonWidget::enterEvent(QEnterEvent* e) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(e);
}

void PictureButtonWidget::leaveEvent(QEvent* e) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(e);
}

}  // namespace qv::ui
