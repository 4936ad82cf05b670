/*
 * Runs a command line as a child process, blocks until it has ended, and reports the outcome as a
 * ProgramRun.
 */
#include "engine/uninstall/process_program_runner.h"

#include "engine/process/process.h"

namespace velmor {

ProgramRun ProcessProgramRunner::run_and_wait(const std::string& command_line) {
  Process process(command_line, logfile_);
  ProgramRun run;
  if (!process.start()) {
    // `started` stays false here and `exit_code` keeps its initial 0, so a caller must test
    // `started` before it reads the code.
    run.error = process.last_error();
    if (process.thread_exc_info()) run.error += *process.thread_exc_info();
    return run;
  }
  process.wait_until_finished();
  run.started = true;
  run.exit_code = process.get_exitcode();
  return run;
}

}  // namespace velmor
