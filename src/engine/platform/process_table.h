#pragma once

#include <string>
#include <vector>

#include "engine/platform/run_capture.h"

namespace velmor::platform {

struct RunningProgram {
  int pid = 0;
  std::string name;          // executable base name
  std::string command_line;  // arguments joined by blanks
};

// The programs the system runs, and starting one that nobody waits for.
class ProcessTable {
 public:
  virtual ~ProcessTable() = default;

  // The programs running now.
  virtual std::vector<RunningProgram> running_programs() const = 0;

  // Starts a program hidden and detached, without waiting; false when it could not start.
  virtual bool start_hidden_detached(const std::vector<std::string>& argv,
                                     const std::string& working_dir) = 0;

  // Windows: starts a command line as a program, without a command interpreter
  // and with its window hidden, waits for it and returns its standard output and
  // standard error together in `out`. When it cannot be started, `started` is
  // false and `error` holds the system's error text. Linux runs commands as
  // argument vectors instead and answers that nothing was started.
  virtual CapturedRun run_command_line(const std::string& command_line);
};

}  // namespace velmor::platform
