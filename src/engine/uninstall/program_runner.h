#pragma once

#include <string>

namespace velmor {

// How a product's own uninstaller ran.
struct ProgramRun {
  bool started = false;
  int exit_code = 0;
  std::string error;  // why it did not start
};

// Runs a product's uninstaller command line as a child program and waits until it
// has ended. The uninstaller runs its command through this, so the Windows flow can
// be driven in tests by a scripted stand-in.
class ProgramRunner {
 public:
  virtual ~ProgramRunner() = default;
  virtual ProgramRun run_and_wait(const std::string& command_line) = 0;
};

}  // namespace velmor
