#pragma once

#include <string>
#include <vector>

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
};

}  // namespace velmor::platform
