/*
 * Queues events from the workers under a lock until the window takes them all.
 */
#include "engine/package_work/work_events.h"

#include <utility>

namespace velmor {

void WorkEventQueue::post(WorkEvent event) {
  bool was_empty = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    was_empty = events_.empty();
    events_.push_back(std::move(event));
  }
  // Called outside the lock, so the callback may itself call take_all.
  if (was_empty && wake_) wake_();
}

std::vector<WorkEvent> WorkEventQueue::take_all() {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::exchange(events_, {});
}

}  // namespace velmor
