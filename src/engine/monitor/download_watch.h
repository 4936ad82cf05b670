#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/monitor/progress_state.h"
#include "engine/monitor/watch_settings.h"

namespace velmor {

// One run of the external downloader tool: its program and arguments (never
// handed to a command interpreter) and the environment it starts with (none:
// the installer's own).
struct DownloadCommandLine {
  std::vector<std::string> argv;
  std::optional<std::vector<std::string>> environment;
};

struct DownloadWatchResult {
  std::string start_error;      // not empty: the tool could not be started
  bool ended_watch = false;     // a line ended the watch; `outcome` says which
  DownloadLineOutcome outcome;  // the ending line's meaning (failure reason, repeat)
  std::optional<int> exit_code; // the tool's status once it has ended
  bool cancelled = false;       // the caller's cancel flag stopped the watch
};

// Runs the downloader once with its standard output and standard error appended
// to the installation log `log_path` and follows the lines it adds there, every
// `poll_interval`, until a line ends the watch ("CHECKSUM_COMPLETE" or a
// failure line), the tool ends, or the caller cancels. Every new line is
// interpreted once and in order by `progress` (not only the last line of each
// poll: the tool writes its failure line and then, on standard error, its
// reason, so the last line alone could hide the failure). When the tool has
// ended, an unfinished last line is interpreted as whole. A line is new when
// the tool wrote it during this run, so a repeat of the command never
// re-reads the previous run's lines. The tool is registered in PROCS while it
// runs, so a cancel (kill_children_processes) kills it; a watch that sees the
// cancel flag kills it too. The watch always waits for the tool to end.
DownloadWatchResult watch_download_command(const DownloadCommandLine& command, const std::string& log_path,
                                           ProgressState& progress, const WatchSettings& settings);

}  // namespace velmor
