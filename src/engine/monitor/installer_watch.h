#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/options.h"
#include "engine/monitor/progress_state.h"
#include "engine/monitor/watch_settings.h"

namespace velmor {

class ConsoleLogger;
class LogFile;

// One product installer command of a package.
struct InstallerCommand {
  std::string command;       // the command line; split into arguments as Process does
  std::string package_name;  // the package's title, for the status texts
  std::string product;       // the product key
  // The argument vector to start instead of splitting `command`, when known (the
  // paths put into the words of the template); empty: `command` is split.
  std::vector<std::string> argv = {};
};

// How a run of an installer command went. The caller judges it: the exit status
// of a Windows installer or a device-archive command, the completion marker of a
// Linux installation, a device-archive error line.
struct InstallerRunResult {
  bool started = false;
  std::string start_error;                    // not started: Process::last_error()
  std::optional<std::string> launch_failure;  // not started: why the program did not launch
  int pid = 0;                                // the child's process id
  int exit_code = 0;                          // the child's status (minus the signal number)
  bool cancelled = false;                     // the cancel flag stopped the watch; the child is killed
  std::optional<std::string> device_error;    // device archives: the last line beginning "Error:"
};

// The file "log" in the product's installation directory (in the platform's own
// form, as `get_install_dir` gives it); empty when no target directory is set.
std::string product_log_path(const Options& options, const std::string& product);
// The device-archive log "lda.log" in "<lumetra install dir>/common/devinfo";
// empty when no target directory is set.
std::string device_archive_log_path(const Options& options);

// Each run below needs `options.target_dir`: without it nothing runs and the
// result says "The installation directory is not set." in `start_error`.

// Runs and watches a Windows product installer (kind "exe" on Windows):
// percentage + 1 and status "Preparing to install <package> ..."; an
// NzipStatusMonitor for the package (writing through `logger` to
// `installation_log`); the child's output appended to the installation log,
// its working directory the nearest existing ancestor of the target directory
// when that is missing; the product log deleted before the start (a failure to
// delete is ignored); percentage + 1 after a start. Then, every poll: the
// monitor's status text; its estimate (all phases with `no_nsis_progress`) —
// with `no_nsis_progress` the estimate is the percentage and the watch ends
// once it reaches 99; otherwise an estimate below 15 is shown, and a new last
// line of the product log (read from the end) is interpreted as an installer
// line, which may end the watch. The test hook (VINST_TEST_EXCEP) raises
// TestHookException after a poll that interpreted a new line without ending
// the watch, and with `no_nsis_progress` in every poll whose estimate is below
// 99. Then the child is waited for and the product log deleted. A start
// failure returns at once with `started` false.
InstallerRunResult run_windows_installer(const Options& options, const InstallerCommand& command,
                                         ConsoleLogger& logger, LogFile& installation_log,
                                         ProgressState& progress, const WatchSettings& settings);

// Runs and watches a Linux product installer (kind "exe" on Linux): the
// product's installation directory is created when missing and its product log
// deleted; the installer starts with its standard output and standard error
// appended to the product log (percentage + 1 after the start); every poll the
// product log's last line (and its count of "INSTALL_COMPLETE" lines, the
// accumulator) is read and a new line interpreted, which may end the watch; a
// watch also ends when the installer exits. The test hook as for Windows. After
// the installer has ended, every line of the product log that does not begin
// "INSTALL" is copied, trimmed, to `installation_log`, and the product log is
// deleted. The exit status is returned, not judged.
InstallerRunResult run_linux_installer(const Options& options, const InstallerCommand& command,
                                       LogFile& installation_log, ProgressState& progress,
                                       const WatchSettings& settings);

// Runs and watches a device-archive command (kind "lda"): the device-archive
// log is deleted, the command starts with its output appended to it, every poll
// its last line is read (which sets `lda_completed` once a line
// "INSTALL_COMPLETE" is there) and a new line interpreted, which may end the
// watch. After the command has ended, the lines of the log beginning "Error:"
// give `device_error` (the last wins), the lines not beginning "INSTALL" are
// copied, trimmed, to `installation_log`, and the log is deleted.
InstallerRunResult run_device_archive_command(const Options& options, const InstallerCommand& command,
                                              LogFile& installation_log, ProgressState& progress,
                                              const WatchSettings& settings);

}  // namespace velmor
