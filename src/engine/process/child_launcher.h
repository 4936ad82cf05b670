#pragma once

#include <memory>
#include <string>

#include "engine/platform/spawn.h"
#include "engine/process/running_child.h"

namespace velmor {

// The outcome of one launch.
struct LaunchedChild {
  std::shared_ptr<RunningChild> child;  // null when the program could not be started
  std::string error;                    // why it could not be started ("Cannot run <program>: <cause>")
  std::string error_head;               // put ahead of the start error text by Process, when not empty
  std::string output_problem;           // why the output file could not be opened, when it could not
};

// Starts child programs for Process: the argument vector run directly (never
// through a command interpreter), standard input from the null device, standard
// output and error appended to the request's output file (discarded when there is
// none or it cannot be opened), in the request's working directory, the child
// leading a process group of its own.
class ChildLauncher {
 public:
  virtual ~ChildLauncher() = default;
  virtual LaunchedChild launch(const platform::SpawnRequest& request) = 0;
};

// The operating system's own process creation; the default back-end.
ChildLauncher& native_launcher();

// The back-end that VINST_PROCESS "qprocess" selects. The engine has none of its
// own: the wizard installs one at start-up, so command-line runs keep the native
// one whatever the variable says. Installing replaces the previous one; null
// removes it. Safe to call while other threads start children.
void install_qprocess_launcher(std::shared_ptr<ChildLauncher> launcher);
std::shared_ptr<ChildLauncher> qprocess_launcher();

}  // namespace velmor
