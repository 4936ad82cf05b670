#pragma once

#include <pugixml.hpp>

#include <optional>
#include <string>

#include "engine/core/install_selection.h"
#include "engine/install/install_command.h"
#include "engine/package_work/work_state.h"
#include "engine/web/downloader_tool.h"

namespace velmor {

// How one run of a download command ended.
struct DownloadAttempt {
  bool failed = false;
  std::string error;    // the reason of a failure
  bool repeat = false;  // a failure that may go away when the command runs again
};

// How one install command ended.
struct InstallRun {
  bool started = true;
  std::string start_error;  // why it could not be started (with the launch failure's text)
  int pid = 0;
  int exit_code = 0;
  std::optional<std::string> error_line;  // a device archive's last "Error:" line
};

// Runs and watches the commands of the installation page's work, one at a time,
// with the progress of the current package: the percentage and status texts go
// to the page as the watch reads them. Each child a watch starts is admitted
// through `gate` at once; when the gate refuses (the user cancelled), the watch
// kills it and returns.
class CommandWatches {
 public:
  virtual ~CommandWatches() = default;

  // Starts a package whose progress is made of `cmd_count` commands: nothing
  // shown, then 0 percent.
  virtual void reset_progress(int cmd_count) = 0;
  // Shows `value` when it lies in 0..100 and is above what is shown.
  virtual void set_progress_percentage(int value) = 0;
  // The number of a package's commands whose completion lines count.
  virtual int get_command_count(pugi::xml_node package) = 0;

  // Runs one download command of the external tool with its output appended to
  // the installation log, and watches it until its file is done, it fails or it
  // ends. The memory of the last line read lasts over repeats of the same
  // command; `first_run` starts it afresh.
  virtual DownloadAttempt run_download(const ToolCommand& command, bool first_run, CancelGate& gate) = 0;

  // Runs one install command by its kind ("exe" or "lda") for the package
  // `package_name` of `entry`, watches it and waits for it to end.
  virtual InstallRun run_install(const InstallSelectionEntry& entry, const std::string& package_name,
                                 const InstallCommand& command, CancelGate& gate) = 0;
};

}  // namespace velmor
