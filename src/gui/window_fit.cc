/*
 * Integer arithmetic that keeps a window within a screen's available area.
 */
#include "gui/window_fit.h"

#include <algorithm>

namespace velmor {

QSize fit_window_size(QSize wanted, const QRect& available, const QMargins& frame) {
  const int width = available.width() - frame.left() - frame.right();
  const int height = available.height() - frame.top() - frame.bottom();
  return {std::max(1, std::min(wanted.width(), width)), std::max(1, std::min(wanted.height(), height))};
}

QPoint fit_window_position(const QRect& frame_geometry, const QRect& available) {
  int x = frame_geometry.x();
  int y = frame_geometry.y();
  // Uses x + width, since QRect::right() is one less: with an area from 0 to 1000, a frame 300
  // wide at 800 moves to 700.
  x = std::min(x, available.x() + available.width() - frame_geometry.width());
  y = std::min(y, available.y() + available.height() - frame_geometry.height());
  return {std::max(x, available.x()), std::max(y, available.y())};
}

}  // namespace velmor
