#pragma once

#include <string>
#include <vector>

namespace velmor::platform {

// What a finished short-lived program printed and how it ended.
struct CapturedRun {
  bool started = false;  // false: the program could not be started, `error` says why
  int exit_code = -1;    // its exit status; -1 when it ended by a signal
  std::string out;       // standard output
  std::string err;       // standard error
  std::string error;

  bool succeeded() const { return started && exit_code == 0; }
};

// Runs a program with an argument vector (no command interpreter; argv[0] is
// looked up in PATH when it holds no slash), with standard input from
// /dev/null, waits for it and returns its standard output and standard error.
// An empty `working_dir` keeps the caller's; `environment` ("NAME=value" entries)
// replaces this process's environment when given. For short queries whose output
// is read (df, ps): the output is held in memory whole.
CapturedRun run_and_capture(const std::vector<std::string>& argv,
                            const std::string& working_dir = {},
                            const std::vector<std::string>* environment = nullptr);

}  // namespace velmor::platform
