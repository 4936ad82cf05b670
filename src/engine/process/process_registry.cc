/*
 * Holds the list of children that a kill-all can reach, sharing ownership of each with whoever
 * started it. Every method locks the one mutex just for its work on the list, and snapshot() hands
 * out a copy so that slow work such as killing can be done without the lock.
 */
#include "engine/process/process_registry.h"

#include <algorithm>

namespace velmor {

ProcessRegistry PROCS;

void ProcessRegistry::add(std::shared_ptr<RunningChild> child) {
  std::lock_guard<std::mutex> lock(mutex_);
  children_.push_back(std::move(child));
}

void ProcessRegistry::remove(const RunningChild* child) {
  std::shared_ptr<RunningChild> last_reference;  // released after the lock, not under it
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(children_.begin(), children_.end(),
                         [&](const auto& entry) { return entry.get() == child; });
  if (it == children_.end()) return;
  last_reference = std::move(*it);
  children_.erase(it);
}

void ProcessRegistry::remove_pid(int pid) {
  std::vector<std::shared_ptr<RunningChild>> removed;
  std::lock_guard<std::mutex> lock(mutex_);
  // Matching entries go to the end and the rest keep their order: removing 9 from 7, 9, 8 gives 7,
  // 8 and then 9. They are moved into removed, which is declared before the lock and so destroyed
  // after it, since dropping a last reference may kill and wait for a child.
  auto it = std::stable_partition(children_.begin(), children_.end(),
                                  [&](const auto& entry) { return entry->pid() != pid; });
  removed.assign(std::make_move_iterator(it), std::make_move_iterator(children_.end()));
  children_.erase(it, children_.end());
}

std::vector<std::shared_ptr<RunningChild>> ProcessRegistry::snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return children_;
}

bool ProcessRegistry::contains_pid(int pid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return std::any_of(children_.begin(), children_.end(),
                     [&](const auto& entry) { return entry->pid() == pid; });
}

bool ProcessRegistry::empty() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return children_.empty();
}

}  // namespace velmor
