/*
 * Animates a ring of dots from a timer: a tick advances the step and requests a repaint, and
 * painting shades the dots by their distance from that step. The timer also serves as the running
 * flag, so a stopped spinner paints nothing.
 */
#include "gui/busy_spinner.h"

#include <QPainter>
#include <QPalette>

#include <cmath>
#include <numbers>

namespace velmor {

namespace {

constexpr int kSide = 16;
constexpr int kDots = 8;
constexpr int kStepMilliseconds = 100;

}  // namespace

BusySpinner::BusySpinner(QWidget* parent) : QWidget(parent) {
  setFixedSize(kSide, kSide);
  timer_.setInterval(kStepMilliseconds);
  connect(&timer_, &QTimer::timeout, this, [this] {
    step_ = (step_ + 1) % kDots;
    update();
  });
}

void BusySpinner::start() {
  // Starting an active timer again would restart its interval and delay the next step.
  if (timer_.isActive()) return;
  timer_.start();
  update();
}

void BusySpinner::stop() {
  timer_.stop();
  update();
}

QSize BusySpinner::sizeHint() const { return {kSide, kSide}; }

void BusySpinner::paintEvent(QPaintEvent*) {
  if (!timer_.isActive()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const QColor base = palette().color(QPalette::Highlight);
  const double centre = kSide / 2.0;
  const double radius = kSide / 2.0 - 2.5;
  for (int i = 0; i < kDots; ++i) {
    // The dot of the current step is the brightest; the ones behind it fade.
    const int behind = (step_ - i + kDots) % kDots;
    QColor colour = base;
    // The faintest dot, 7 behind, still gets 1 - 0.77 = 0.23.
    colour.setAlphaF(1.0 - behind * 0.11);
    painter.setBrush(colour);
    // Dot 0 is at the top and the ring runs clockwise. Its radius of 5.5 plus the dot's 1.8 stays
    // within the half side of 8.
    const double angle = 2 * std::numbers::pi * i / kDots;
    painter.drawEllipse(QPointF(centre + radius * std::sin(angle), centre - radius * std::cos(angle)), 1.8, 1.8);
  }
}

}  // namespace velmor
