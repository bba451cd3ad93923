#include "progress_bar.h"

#include <algorithm>

#include <QProgressBar>

namespace {
void applyBorder(QProgressBar* b, bool borderless) {
  if (borderless)
    b->setStyleSheet(QStringLiteral("QProgressBar { border: none; background-color: #E6E6E6; }"
                                    "QProgressBar::chunk { background-color: #06B025; }"));
  else
    b->setStyleSheet(QString());
}
}  // namespace

QWidget* rg_process_bar::createWidget(QWidget* parent) {
  std::lock_guard lock(stateMutex_);
  auto* b = new QProgressBar(parent);
  b->setOrientation(Qt::Horizontal);
  b->setTextVisible(false);
  b->setRange(min_, max_);
  b->setValue(pos_);
  applyBorder(b, borderless_);
  return b;
}

void rg_process_bar::setRange(int minimum, int maximum) {
  {
    std::lock_guard lock(stateMutex_);
    min_ = minimum;
    max_ = maximum;
    pos_ = std::clamp(pos_, min_, std::max(min_, max_));
  }
  if (isCreated()) apply<QProgressBar>([=](QProgressBar* b) { b->setRange(minimum, maximum); });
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
  int clamped;
  {
    std::lock_guard lock(stateMutex_);
    clamped = std::clamp(position, min_, std::max(min_, max_));
    pos_ = clamped;
  }
  if (isCreated()) apply<QProgressBar>([clamped](QProgressBar* b) { b->setValue(clamped); });
}

int rg_process_bar::position() const {
  if (!isCreated()) {
    std::lock_guard lock(stateMutex_);
    return pos_;
  }
  return query<QProgressBar>([](QProgressBar* b) { return b->value(); });
}

void rg_process_bar::setBorderless(bool borderless) {
  {
    std::lock_guard lock(stateMutex_);
    borderless_ = borderless;
  }
  if (isCreated()) apply<QProgressBar>([borderless](QProgressBar* b) { applyBorder(b, borderless); });
}

bool rg_process_bar::isBorderless() const {
  std::lock_guard lock(stateMutex_);
  return borderless_;
}
