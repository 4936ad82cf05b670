#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/install_selection.h"
#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/platform/log_file.h"
#include "engine/platform/os_services.h"

namespace velmor {

// What the end of a wizard installation starts and creates: the usage-feedback
// tool, the main tool, desktop shortcuts, and the restart request. Programs are
// started detached (in a session of their own, never waited for) from an argument
// vector, never through a command interpreter, and without any proxy password on
// their command line. Failures are logged and never end the run.

// Starts the usage-feedback tool with the Lumetra "bin" directory as working
// directory, after logging ">>> Executing '<command>'". False when it could not
// be started.
bool launch_quenlo_dialog(const Options& options, platform::ProcessTable& processes, ConsoleLogger& logger,
                          LogFile* log);

// Whether a program that cannot be started at the end of a run is logged.
enum class StartFailure { logged, silent };

// Starts the main tool with the target directory as working directory; logs
// ">>> Could not start '<program>'" when it cannot be started, unless silent.
bool start_main_tool(const Options& options, platform::ProcessTable& processes, ConsoleLogger& logger,
                     LogFile* log, StartFailure failure = StartFailure::logged);

// Starts one shortcut command line (a product installer's command that places the
// desktop shortcut): split into words the way product installer commands are, and
// started detached. Logs ">>> Could not start '<command>'" when it cannot be split
// or started.
bool start_shortcut_command(const std::string& command, platform::ProcessTable& processes, ConsoleLogger& logger,
                            LogFile* log);

// Creates "<Name>.lnk" in the shell's "AllUsersDesktop" folder pointing at
// `TargetPath` with `Arguments` and `WorkingDirectory`. False when the folder is
// unknown or the shortcut cannot be written.
bool create_desktop_shortcut(platform::ShellFolders& shell, const std::string& platform, const std::string& Name,
                             const std::string& TargetPath, const std::string& Arguments,
                             const std::string& WorkingDirectory);

// What a ticked desktop-shortcut box does for its entry: an entry without a
// shortcut command ("None", the DSP tool on Windows) creates the shortcuts its
// MATLAB set-up prepared; any other starts each of its shortcut commands. Returns
// how many shortcuts or commands failed (each one is logged).
int create_entry_shortcuts(const Options& options, const InstallSelectionEntry& entry, platform::OsServices& os,
                           ConsoleLogger& logger, LogFile* log);

// Asks the system to restart the machine ("Rebooting...", 30 seconds, programs
// not closed by force, starting again after the shutdown). None when the system
// accepted; otherwise its text saying why not.
std::optional<std::string> request_restart(platform::SystemInfo& system);

}  // namespace velmor
