#pragma once

#include <string>
#include <vector>

#include "engine/platform/process_table.h"
#include "engine/platform/run_capture.h"

namespace velmor::platform {

// The processes running now (Toolhelp32): id, executable name and, where the
// system lets this process read it, the command line (else the executable name).
std::vector<RunningProgram> list_windows_processes();

// Starts a program hidden (no window, a process group of its own, outside the
// caller's job where the job allows) without waiting for it. A batch file
// (".bat", ".cmd") runs under the system's command interpreter; its path must not
// hold a double quote or a percent sign, which the interpreter would read.
bool start_windows_hidden_detached(const std::vector<std::string>& argv, const std::string& working_dir);

// Starts a command line as a program (no command interpreter) with a hidden
// window, standard input empty and standard output and error captured together
// in `out`, and waits for it.
CapturedRun run_windows_command_line(const std::string& command_line);

}  // namespace velmor::platform
