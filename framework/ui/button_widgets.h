#pragma once
// Qt widgets behind the framework's image and picture buttons.
#include <functional>

#include <QAbstractButton>
#include <QByteArray>
#include <QPixmap>

namespace qv::ui {

// PNG (or any decodable) bytes as a button picture; a null picture when empty or undecodable.
QPixmap decodePicture(const QByteArray& bytes);

class PictureButtonWidget : public QAbstractButton {
 public:
  explicit PictureButtonWidget(QWidget* parent);
  void setStatePictures(const QPixmap& normal, const QPixmap& hover, const QPixmap& pressed);
  void setNormalPicture(const QPixmap& normal);
  // Give the button the shape of its normal picture's opaque part.
  void setShapedByPicture(bool shaped);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void updateShape();
  QPixmap normal_, hover_, pressed_;
  bool shaped_ = false;
  bool hovered_ = false;
};

}  // namespace qv::ui
