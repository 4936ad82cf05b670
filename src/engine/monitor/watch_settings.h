#pragma once

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string_view>

#include "engine/platform/context.h"

namespace velmor {

// What every watch of a running command is given by its caller.
struct WatchSettings {
  // How long the watch waits between two polls of a running command.
  std::chrono::milliseconds poll_interval{1000};
  // The machine: its environment (VINST_TEST_EXCEP, and what Process reads), its
  // waits (`sleep` is the only way a watch waits, so tests need not wait for real)
  // and its file system (`files->host_path` maps the platform's paths to files).
  const platform::Context* context = &platform::machine();
  // Set by another thread to stop the watch early: the watched child is killed
  // and the watch returns at its next poll. None: the watch cannot be cancelled.
  const std::atomic<bool>* cancel = nullptr;

  bool cancelled() const { return cancel != nullptr && cancel->load(); }

  // Waits `duration` through the machine's waits, in slices of at most
  // CANCEL_LATENCY, and stops as soon as the cancel flag is set: a cancel never
  // waits out a poll or the pause before a repeated download. True when the
  // cancel cut the wait short (or came before it).
  bool wait(std::chrono::milliseconds duration) const;
};

// The longest a watch's wait goes on after a cancel.
inline constexpr std::chrono::milliseconds CANCEL_LATENCY{100};

// The text of the failure the test hook raises.
inline constexpr std::string_view TEST_EXCEPTION_TEXT = "this is a test exception";

// Raised by an installer watch when the environment variable VINST_TEST_EXCEP
// holds a non-empty value, at the points where the watch would poll again; the
// caller treats it like any unexpected failure of its worker thread.
class TestHookException : public std::runtime_error {
 public:
  TestHookException() : std::runtime_error(std::string(TEST_EXCEPTION_TEXT)) {}
};

}  // namespace velmor
