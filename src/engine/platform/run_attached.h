#pragma once

#include <string>
#include <vector>

namespace velmor::platform {

// How a program run on the caller's console ended.
struct AttachedRun {
  bool started = false;  // false: the program could not be started, `error` says why
  int exit_code = -1;    // its exit status; minus the signal number when a signal ended it
  std::string error;
};

// Runs a program with an argument vector (no command interpreter; argv[0] is
// looked up in PATH when it holds no slash) on this process's standard output
// and standard error, with standard input from /dev/null, and waits for it.
// For product installers whose output the user should see as it comes. The
// program runs in a process group of its own with a clean signal mask, so that
// kill_attached_program() can end it with everything it started.
AttachedRun run_attached(const std::vector<std::string>& argv);

// Kills the process group of the program run_attached is waiting for, if any
// (an interrupted installation must not leave a product installer running).
// Safe to call from another thread.
void kill_attached_program();

}  // namespace velmor::platform
