#pragma once
#include <QPixmap>
#include <QPoint>
#include <QWidget>

namespace qv::ui {

// The window of a form: background picture at natural size, dragging by the client area.
class FormWidget : public QWidget {
 public:
  explicit FormWidget(QWidget* parent = nullptr);
  void setBackground(const QPixmap& picture);
  void setDragByClientArea(bool drag) { drag_ = drag; }
  // Labels and other static children drag the window as the background does.
  void watchStaticChildren();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool beginDrag(QMouseEvent* e);
  bool continueDrag(QMouseEvent* e);
  bool endDrag(QMouseEvent* e);
  QPixmap background_;
  bool drag_ = false;
  bool dragging_ = false;
  QPoint grabOffset_;
};

}  // namespace qv::ui
