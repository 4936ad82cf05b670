#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "engine/process/running_child.h"

namespace velmor {

// The children that were started and not yet finished (waited for, timed out or
// killed), so that a cancel or an unexpected failure on any thread can kill them
// all. Every operation takes one lock for the moment it touches the list and
// never holds it while a child is waited for or killed.
class ProcessRegistry {
 public:
  void add(std::shared_ptr<RunningChild> child);
  void remove(const RunningChild* child);
  // Drops every entry whose process id is `pid`.
  void remove_pid(int pid);
  // A copy of the list, for work that must not hold the lock.
  std::vector<std::shared_ptr<RunningChild>> snapshot() const;
  bool contains_pid(int pid) const;
  bool empty() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<RunningChild>> children_;
};

// The registry of this program's running children.
extern ProcessRegistry PROCS;

}  // namespace velmor
