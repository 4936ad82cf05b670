#pragma once

#include <pugixml.hpp>

#include <functional>
#include <optional>
#include <string>

#include "engine/core/install_selection.h"
#include "engine/install/install_command.h"
#include "engine/web/downloader_tool.h"

namespace velmor {

class LogFile;

// How a download command ended, after its repeats.
struct DownloadOutcome {
  bool ok = false;
  std::string error;       // why it failed
  bool cancelled = false;  // the cancel stopped it
};

// How one install command ended; the caller judges it.
struct InstallRun {
  bool started = true;
  std::string start_error;  // why it could not be started (with the launch failure's text)
  int pid = 0;
  int exit_code = 0;
  std::optional<std::string> error_line;  // a device archive's last "Error:" line
};

// Runs and watches the commands of the installation page's work, one at a time,
// with the progress of the current package: the percentage and status texts go
// to the page as the watch reads them. Every child is registered while it runs,
// so that killing all registered children stops it.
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
  // the installation log, watches it, and runs it again after a failure that
  // may go away (at most MAX_DOWNLOAD_ATTEMPTS times, waiting 5 * k seconds
  // before repeat k); `restarting(k)` is told before each repeat's wait.
  virtual DownloadOutcome run_download(const ToolCommand& command,
                                       const std::function<void(int repeat)>& restarting) = 0;

  // Runs one install command by its kind ("exe" or "lda") for the package
  // `package_name` of `entry`, watches it and waits for it to end. Lines the
  // command leaves in its own logs are copied to `log`.
  virtual InstallRun run_install(const InstallSelectionEntry& entry, const std::string& package_name,
                                 const InstallCommand& command, LogFile* log) = 0;

  // The user cancelled: the running command is killed at the watch's next look,
  // and no command starts afterwards. Any thread may call it.
  virtual void cancel() = 0;
};

}  // namespace velmor
