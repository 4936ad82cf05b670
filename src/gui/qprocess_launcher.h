#pragma once

#include "engine/process/child_launcher.h"

namespace velmor {

// Child programs started through Qt's QProcess, the back-end that
// VINST_PROCESS=qprocess selects in the wizard. The children behave as the native
// ones do: the argument vector is run directly (no command interpreter), standard
// input is the null device, standard output and error are appended together to
// the log file (discarded when there is none or it cannot be opened), the child
// leads a process group of its own, and a kill stops the whole group.
//
// A QProcess belongs to the thread that starts it and is only ever used there. A
// kill from another thread (cancel through the registry) goes through the process
// group with the platform layer instead. QProcess collects the child's status only
// when the starting thread asks for it, under the child's lock, so that such a kill
// can never reach a program that was given the same process id later.
class QProcessLauncher : public ChildLauncher {
 public:
  LaunchedChild launch(const platform::SpawnRequest& request) override;
};

// Makes QProcess the back-end that VINST_PROCESS=qprocess selects in this program.
void use_qprocess_for_child_programs();

}  // namespace velmor
