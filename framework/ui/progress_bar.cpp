/*
 * Progress bar control that keeps its range, position and border flag in fields guarded by
 * stateMutex_. createWidget builds the QProgressBar from those fields. Each setter goes through
 * access, with one lambda for the fields and one for the widget.
 */
#include "progress_bar.h"

#include <algorithm>

#include <QProgressBar>

namespace {
// QProgressBar ignores a value outside its range; the platform's bar goes to the nearer end.
int clampToRange(int value, int minimum, int maximum) {
  // The upper bound is raised to minimum when the range is reversed, since std::clamp needs low <=
  // high. For example, 150 in 0..100 gives 100, and 3 in 10..5 gives 10.
  return std::clamp(value, minimum, std::max(minimum, maximum));
}

void applyBorder(QProgressBar* b, bool borderless) {
  if (borderless)
    b->setStyleSheet(QStringLiteral("QProgressBar { border: none; background-color: #E6E6E6; }"
                                    "QProgressBar::chunk { background-color: #06B025; }"));
  else
    b->setStyleSheet(QString());
}
}  // namespace

QWidget* rg_process_bar::createWidget(QWidget* parent) {
  auto* b = new QProgressBar(parent);
  b->setOrientation(Qt::Horizontal);
  b->setTextVisible(false);
  b->setRange(min_, max_);
  b->setValue(pos_);
  applyBorder(b, borderless_);
  return b;
}

void rg_process_bar::setRange(int minimum, int maximum) {
  access<QProgressBar>(
      [&] {
        min_ = minimum;
        max_ = maximum;
        // The stored position is clamped again, so narrowing 0..100 to 0..50 moves a position of
        // 80 to 50.
        pos_ = clampToRange(pos_, min_, max_);
      },
      [=](QProgressBar* b) { b->setRange(minimum, maximum); });
}

int rg_process_bar::minimum() const {
  std::lock_guard lock(stateMutex_);
  return min_;
}

int rg_process_bar::maximum() const {
  std::lock_guard lock(stateMutex_);
  return max_;
}

void rg_process_bar::setPosition(int position) {
  // The widget has the same range by then (setRange reaches it in call order).
  access<QProgressBar>([&] { pos_ = clampToRange(position, min_, max_); },
                       [position](QProgressBar* b) {
                         // Clamped with the widget's own range, since QProgressBar ignores a value
                         // outside it.
                         b->setValue(clampToRange(position, b->minimum(), b->maximum()));
                       });
}

int rg_process_bar::position() const {
  return access<QProgressBar>([&] { return pos_; }, [](QProgressBar* b) { return b->value(); });
}

void rg_process_bar::setBorderless(bool borderless) {
  access<QProgressBar>([&] { borderless_ = borderless; },
                       [borderless](QProgressBar* b) { applyBorder(b, borderless); });
}

bool rg_process_bar::isBorderless() const {
  std::lock_guard lock(stateMutex_);
  return borderless_;
}
