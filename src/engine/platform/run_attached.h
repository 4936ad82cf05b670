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
// For product installers whose output the user should see as it comes.
AttachedRun run_attached(const std::vector<std::string>& argv);

}  // namespace velmor::platform
