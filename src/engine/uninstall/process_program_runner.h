#pragma once

#include <optional>
#include <string>

#include "engine/uninstall/program_runner.h"

namespace velmor {

// Runs an uninstaller as a child Process (no command interpreter, registered in
// PROCS while it runs), its output appended to `logfile` when one is given.
class ProcessProgramRunner : public ProgramRunner {
 public:
  explicit ProcessProgramRunner(std::optional<std::string> logfile = std::nullopt)
      : logfile_(std::move(logfile)) {}
  ProgramRun run_and_wait(const std::string& command_line) override;

 private:
  std::optional<std::string> logfile_;
};

}  // namespace velmor
