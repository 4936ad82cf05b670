#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/options.h"

namespace velmor {

// The command-line program shows no window itself: a wizard run starts the windowed
// program beside it with the same arguments, waits for it and ends as it ended.

// The windowed program, in the directory of the running one.
inline constexpr const char* WINDOWED_PROGRAM_NAME = "velmor_installer_gui";

// "velmor_installer_gui" in `exe_dir`; "velmor_installer_gui.exe" on Windows.
std::string windowed_program_path(const std::string& exe_dir, const std::string& platform);

// What the windowed program is started with.
struct WindowedProgramStart {
  std::vector<std::string> argv;
  std::vector<std::string> environment;  // "NAME=value" entries
};

// The windowed program `program` with this run's arguments (`args` after its first
// element, in order) and this process's `environment`. A proxy password never goes
// on the command line, where every local user can read it: it is taken off the
// arguments and handed over in the variable the parser reads it from
// (LUMETRA_DL_PROXYPASS), with `proxypass`, the value the parser settled on.
WindowedProgramStart windowed_program_start(const std::string& program, const std::vector<std::string>& args,
                                            const std::optional<std::string>& proxypass,
                                            std::vector<std::string> environment);

// Runs the wizard in the windowed program beside this one (`args`: this program's
// whole argument vector) and returns its exit status. A wizard ended by a signal
// that only ends programs (Ctrl+C, TERM, ...) ends this process by the same signal;
// one that crashed is an error naming the signal. Throws InstallationError when the
// windowed program is missing or cannot be started.
int hand_off_to_windowed_program(const Options& options, const std::vector<std::string>& args);

}  // namespace velmor
