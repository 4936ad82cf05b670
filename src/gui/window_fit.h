#pragma once

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace velmor {

// The size of the wizard's contents on a screen: `wanted`, or less where the
// screen's available area (the screen without its task bars and panels), less
// the window's frame (title bar and borders), is smaller. Never below 1 x 1.
QSize fit_window_size(QSize wanted, const QRect& available, const QMargins& frame);

// Where a window whose frame covers `frame_geometry` goes so that its frame
// lies inside the available area: moved left and up until its far edges are in,
// then right and down until its near edges are in (so the title bar and the
// top-left corner stay reachable when the window is larger than the area). A
// window that lies inside already keeps its place.
QPoint fit_window_position(const QRect& frame_geometry, const QRect& available);

}  // namespace velmor
