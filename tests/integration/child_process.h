#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_run.h"

namespace velmor::testing {

// How a child is started: its environment is this process's with `unset` removed
// and `set` added; its standard input is the file `stdin_path` (inherited when none).
struct ChildSetup {
  std::map<std::string, std::string> set;
  std::vector<std::string> unset;
  std::optional<std::string> stdin_path;
  // A descriptor of this process that the child gets as its descriptor 3.
  std::optional<int> fd3;
};

// A program started with an argument vector (no shell), its standard output and
// error captured, that a test can watch (pid) and signal while it runs, with a
// hang guard on the wait.
class ChildProcess {
 public:
  explicit ChildProcess(const std::vector<std::string>& argv, const ChildSetup& setup = {});
  ~ChildProcess();  // kills a child that is still running
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits for the end, reading its output. A child still running after
  // `hang_guard` is killed and the test fails.
  ChildResult wait(std::chrono::seconds hang_guard = std::chrono::seconds(120));

 private:
  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
};

}  // namespace velmor::testing
