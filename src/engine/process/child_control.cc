/*
 * Sees a child process through its end: probing it, killing its group and reaping it once. The
 * exit status is stored only by collect_locked, which runs under the mutex, and reaped_ lets later
 * calls return early. The waiting steps look at the child without collecting it, so the lock is
 * held only briefly.
 */
#include "engine/process/child_control.h"

#include <thread>

#include "engine/platform/spawn.h"

namespace velmor {

ChildControl::~ChildControl() { release(); }

void ChildControl::release() {
  if (is_running()) kill(std::chrono::seconds(1));
  wait();
}

void ChildControl::collect_locked() {
  // Two threads can both see the child end and arrive here in turn. The second must not reap
  // again, because the process id may by then belong to another program.
  if (reaped_) return;
  exit_code_ = platform::reap_child(pid_);
  reaped_ = true;
}

bool ChildControl::is_running() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (reaped_) return false;
  if (!platform::child_has_ended(pid_, platform::Block::no)) return true;
  collect_locked();
  return false;
}

void ChildControl::wait() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reaped_) return;
  }
  // Waits without collecting, so a kill from another thread meanwhile still finds
  // the process id reserved; only then takes the lock to collect.
  platform::child_has_ended(pid_, platform::Block::yes);
  std::lock_guard<std::mutex> lock(mutex_);
  collect_locked();
}

bool ChildControl::kill(std::chrono::milliseconds grace) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (reaped_) return true;
    platform::kill_process_group(pid_);
  }
  const auto deadline = std::chrono::steady_clock::now() + grace;
  while (!platform::child_has_ended(pid_, platform::Block::no)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::lock_guard<std::mutex> lock(mutex_);
  collect_locked();
  return true;
}

std::optional<int> ChildControl::exit_code() {
  std::lock_guard<std::mutex> lock(mutex_);
  return exit_code_;
}

}  // namespace velmor
