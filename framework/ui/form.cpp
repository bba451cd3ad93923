/*
 * A form keeps its title, background, frame and drag settings in fields, and once create has built
 * its FormWidget it also forwards each change to that window. create sizes and centres the window,
 * lets the subclass add controls, hooks the static children for dragging, shows the window and
 * raises onCreated. FormWidget paints the background and moves the window while the left button is
 * held, both from its own mouse events and from events filtered off its static children.
 */
#include "form.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "form_widget.h"
#include "ui_thread.h"

namespace qv::ui {

FormWidget::FormWidget(QWidget* parent) : QWidget(parent) {}

void FormWidget::setBackground(const QPixmap& picture) {
  background_ = picture;
  update();
}

void FormWidget::watchStaticChildren() {
  // Only children present at the call are watched, which is why create calls this after
  // layoutControls.
  for (QWidget* child : findChildren<QWidget*>())
    if (child->property("qvStatic").toBool()) child->installEventFilter(this);
}

void FormWidget::paintEvent(QPaintEvent*) {
  if (background_.isNull()) return;
  QPainter painter(this);
  painter.drawPixmap(0, 0, background_);  // natural size: no stretching, the rest is cut off
}

bool FormWidget::beginDrag(QMouseEvent* e) {
  if (!drag_ || e->button() != Qt::LeftButton) return false;
  dragging_ = true;
  // Offset from the frame's corner to the pointer. For example, a press at (300,200) on a frame at
  // (100,50) stores (200,150), and a later move to (310,205) puts the frame at (110,55).
  grabOffset_ = e->globalPosition().toPoint() - frameGeometry().topLeft();
  return true;
}

bool FormWidget::continueDrag(QMouseEvent* e) {
  // During a move, buttons() gives the buttons held, while press and release check button(), the
  // one that changed.
  if (!dragging_ || !(e->buttons() & Qt::LeftButton)) return false;
  move(e->globalPosition().toPoint() - grabOffset_);
  return true;
}

bool FormWidget::endDrag(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) return false;
  dragging_ = false;
  return true;
}

void FormWidget::mousePressEvent(QMouseEvent* e) {
  if (!beginDrag(e)) QWidget::mousePressEvent(e);
}
void FormWidget::mouseMoveEvent(QMouseEvent* e) {
  if (!continueDrag(e)) QWidget::mouseMoveEvent(e);
}
void FormWidget::mouseReleaseEvent(QMouseEvent* e) {
  if (!endDrag(e)) QWidget::mouseReleaseEvent(e);
}

bool FormWidget::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    // Returning true swallows the child's event, so a label being dragged gets no press; with
    // dragging off, the event goes on to the child. Global positions make the offset the same
    // whichever child was pressed.
    case QEvent::MouseButtonPress: return beginDrag(static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove: return continueDrag(static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease: return endDrag(static_cast<QMouseEvent*>(event));
    default: return QWidget::eventFilter(watched, event);
  }
}

}  // namespace qv::ui

using namespace qv::ui;

rg_form::rg_form() = default;

rg_form::~rg_form() {
  // Set first so a dialog asked for during destruction answers at once.
  beingDestroyed_ = true;
  if (window_) delete window_.data();
}

bool rg_form::create() {
  if (window_) return false;
  auto* w = new FormWidget;
  window_ = w;
  Qt::WindowFlags flags = Qt::Window;
  if (frameless_) flags |= Qt::FramelessWindowHint;
  w->setWindowFlags(flags);
  w->setAttribute(Qt::WA_DeleteOnClose, false);
  w->setDragByClientArea(drag_);
  w->setBackground(background_);
  w->setWindowTitle(title_);
  const int width = designWidth(), height = designHeight();
  w->setFixedSize(width, height);  // no sizing frame: the design size is the size
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    // Centred on the primary screen: for example, 400x300 on a 1920x1080 screen at (0,0) goes to
    // (760,390). Without a primary screen, the position is left to Qt.
    w->move(area.x() + (area.width() - width) / 2, area.y() + (area.height() - height) / 2);
  }
  layoutControls();
  w->watchStaticChildren();
  w->show();
  if (showState_ == 2) w->showMinimized();
  onCreated.raise(this);
  return true;
}

bool rg_form::isCreated() const { return call([&] { return !window_.isNull(); }); }

QWidget* rg_form::widget() const { return window_.data(); }

void rg_form::setFrameless(bool frameless) {
  frameless_ = frameless;
  if (window_) {
    Qt::WindowFlags flags = Qt::Window;
    if (frameless) flags |= Qt::FramelessWindowHint;
    const bool shown = window_->isVisible();
    // Changing window flags hides a widget, so a window that was visible is shown again.
    window_->setWindowFlags(flags);
    if (shown) window_->show();
  }
}

void rg_form::setDragByClientArea(bool drag) {
  drag_ = drag;
  if (window_) window_->setDragByClientArea(drag);
}

void rg_form::setBackground(const QPixmap& picture) {
  background_ = picture;
  if (window_) window_->setBackground(picture);
}

void rg_form::setText(const QString& text) {
  post([this, text] {
    title_ = text;
    if (window_) window_->setWindowTitle(text);
  });
}

QString rg_form::text() const {
  return call([&] { return window_ ? window_->windowTitle() : title_; });
}

void rg_form::setShowState(int state) {
  showState_ = state;
  post([this, state] {
    if (!window_ || !window_->isVisible()) return;
    if (state == 2)
      window_->showMinimized();
    else if (state == 3)
      window_->showMaximized();
    else
      window_->showNormal();
  });
}

int rg_form::showState() const { return showState_; }
