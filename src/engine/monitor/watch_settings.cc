/*
 * Splits a wait into short sleeps with a cancel check before each: 250 ms becomes 100, 100 and 50.
 */
#include "engine/monitor/watch_settings.h"

#include <algorithm>

namespace velmor {

bool WatchSettings::wait(std::chrono::milliseconds duration) const {
  while (duration.count() > 0) {
    if (cancelled()) return true;
    const std::chrono::milliseconds slice = std::min(duration, CANCEL_LATENCY);
    context->sleep(slice);
    duration -= slice;
  }
  return cancelled();
}

}  // namespace velmor
