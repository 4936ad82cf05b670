#pragma once

#include <chrono>
#include <optional>

namespace velmor {

// One started child program as Process and the registry see it, whichever
// back-end started it. pid(), is_running() and kill() may be called from any
// thread (a cancel reaches children through the registry); wait(), exit_code()
// and release() only from the thread that started the child. Every back-end
// keeps the child in a process group of its own and kills the whole group.
class RunningChild {
 public:
  virtual ~RunningChild() = default;

  virtual int pid() const = 0;

  // Whether the child has not ended yet; never blocks.
  virtual bool is_running() = 0;

  // Blocks until the child has ended and collects its status.
  virtual void wait() = 0;

  // Kills the child and every program in its process group, then waits up to
  // `grace` for it to end. False when it was still running after that.
  virtual bool kill(std::chrono::milliseconds grace) = 0;

  // The exit status; minus the signal number for a child ended by a signal; none
  // while it runs or when the status could not be collected.
  virtual std::optional<int> exit_code() = 0;

  // Called by the starting thread when it lets go of the child: a child still
  // running is killed and collected, so none is left behind, and what belongs to
  // that thread is released there even if another thread holds the last reference.
  virtual void release() = 0;
};

}  // namespace velmor
