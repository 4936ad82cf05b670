#pragma once

#include <chrono>
#include <mutex>
#include <optional>

#include "engine/process/running_child.h"

namespace velmor {

// One child program started by the operating system's own process creation
// (platform::spawn_in_own_group), shared between the thread that owns it and the
// threads that may kill it through the registry. Its status is collected (the
// child reaped) under a lock, and a signal is only sent while the child is not yet
// reaped, so a kill from another thread can never reach an unrelated program that
// was given the same process id later. Waiting never holds the lock.
class ChildControl : public RunningChild {
 public:
  explicit ChildControl(int pid) : pid_(pid) {}
  ~ChildControl() override;  // kills and reaps a child still running, so none is left behind
  ChildControl(const ChildControl&) = delete;
  ChildControl& operator=(const ChildControl&) = delete;

  int pid() const override { return pid_; }

  // Whether the child has not ended yet; never blocks.
  bool is_running() override;

  // Blocks until the child has ended and collects its status.
  void wait() override;

  // Kills the child and every program in its process group, then waits up to
  // `grace` for it to end and collects its status. False when it was still running
  // after that (it then stays unreaped; a later wait() collects it).
  bool kill(std::chrono::milliseconds grace) override;

  // The exit status; minus the signal number for a child ended by a signal; none
  // while it runs or when the status could not be collected.
  std::optional<int> exit_code() override;

  // Kills a child still running and reaps it; safe on any thread.
  void release() override;

 private:
  void collect_locked();

  const int pid_;
  std::mutex mutex_;  // guards reaped_ and exit_code_, and the kill against the reaping
  bool reaped_ = false;
  std::optional<int> exit_code_;
};

}  // namespace velmor
