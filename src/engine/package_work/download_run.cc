// The download run of the installation page: every file of the selected packages
// through the external downloader tool, with repeats of failures that may go away.
#include <algorithm>
#include <cmath>
#include <exception>

#include "engine/core/exception_format.h"
#include "engine/core/installation_error.h"
#include "engine/core/message_catalogue.h"
#include "engine/package_work/package_work.h"
#include "engine/platform/run_capture.h"
#include "engine/util/text_util.h"

namespace velmor {

// The outcome travels through flags, not through a return value: download_end set after
// download_body means a failure, terminate_install a cancel, and neither a success. Exceptions
// from download_body are turned into the same failure flags, so the code below handles them like a
// failed command.
void PackageWork::do_download_thread() {
  const double start = host_.context.seconds();
  LogFile::Opened opened = LogFile::open(log_path());
  LogFile* log_file = opened.file.get();
  try {
    download_body(log_file);
  } catch (const InstallationError& e) {
    // A failure nobody expected ends the run like a failed download, with its text.
    flags.set_download_error(e.error());
    flags.download_end = true;
  } catch (const std::exception& e) {
    flags.set_download_error(e.what());
    flags.download_end = true;
  } catch (...) {
    flags.set_download_error(format_exception(std::current_exception()).value_or("unknown failure"));
    flags.download_end = true;
  }
  // Adds to the time of earlier runs, in whole seconds: a run of 3.9 seconds counts as 3.
  download_time += static_cast<std::int64_t>(std::floor(host_.context.seconds() - start));
  // The cancel is tested first because a failure may be flagged in the same run; a cancelled run
  // must not ask for a retry.
  if (flags.terminate_install) {
    // A cancelled run ends quietly: nothing is installed and nothing is asked.
    flags.download_end = true;
    log("\n\n*** Download cancelled ***", log_file);
  } else if (flags.download_end) {
    log("\n\n*** Download failed ***", log_file);
    log("Error : " + flags.download_error(), log_file);
    flags.ask_for_retry_dl = true;
  } else {
    log("\n\n*** Download completed successfully ***", log_file);
  }
  if (log_file) log_file->close();
  if (!flags.download_end && !flags.terminate_install) {
    ++model_column_count;
    if (options_.download_only) flags.is_complete = true;
  }
  // Comes last for every outcome, so that whoever reacts to it finds the flags already settled.
  events_.completeness_changed();
}

void PackageWork::download_body(LogFile* log_file) {
  const std::vector<ProductDownloadCommands> products = host_.download_packages();
  for (const ProductDownloadCommands& product : products) {
    for (const PackageDownloadCommands& package : product.packages) {
      if (flags.terminate_install) return;
      // The list outlives this call, so a retry after a failure passes over the packages that an
      // earlier run completed.
      if (std::find(downloaded_package.begin(), downloaded_package.end(), package.package) != downloaded_package.end())
        continue;
      events_.status("Downloading " + package.package);
      log(format_message_text("Downloading files for package : %s ", {package.package}), log_file, Header::yes);
      // Each command is one equal share of the package's bar: with 4 commands, a finished one is
      // worth 25 percent.
      watches_.reset_progress(static_cast<int>(package.commands.size()));
      pause(std::chrono::milliseconds(500));
      if (run_kind() == RunKind::mock) {
        events_.repaint();
        pause(std::chrono::seconds(1));
        break;
      }
      bool failed = false;
      for (const ToolCommand& command : package.commands) {
        wait_while_held();
        // Tested after the hold, since the user may cancel while the run is held.
        if (flags.terminate_install) break;
        if (!download_command(package.package, command, log_file)) {
          failed = true;
          break;
        }
      }
      // Permissions are changed only when every file of the package has arrived.
      if (!failed && !flags.terminate_install && !package.chmod_commands.empty())
        failed = !change_permissions(package, log_file);
      if (host_.ping) host_.ping(product.product);
      watches_.set_progress_percentage(100);
      // Leaves before the package is recorded, so a failed or cancelled one is downloaded again by
      // the next run.
      if (failed || flags.terminate_install) return;
      downloaded_package.push_back(package.package);
      mark(package.package, true);
    }
  }
}

// False means a failure, with the error text and download_end already set. True also covers a
// cancel, so the caller has to test terminate_install itself.
bool PackageWork::download_command(const std::string& title, const ToolCommand& command, LogFile* log_file) {
  log("Command : " + host_.lumetra_dl + command.text, log_file);
  const auto restarting = [&](int repeat) {
    const std::string text = format_message_text(
        RESTARTING_DOWNLOAD, {title, std::to_string(repeat), std::to_string(options_.MAX_DOWNLOAD_ATTEMPTS)});
    events_.status(text);
    log(text, log_file);
    // download_end still set at the end of the run would count as a failure, so a repeat starts
    // with it cleared.
    flags.download_end = false;
  };
  const DownloadOutcome outcome = watches_.run_download(command, restarting);
  if (outcome.cancelled || flags.terminate_install) return true;  // the run ends quietly
  if (outcome.ok) return true;
  flags.set_download_error(outcome.error);
  flags.download_end = true;
  return false;
}

// Stops at the first command that fails. The detailed reason goes to the log, while the download
// error names only the package.
bool PackageWork::change_permissions(const PackageDownloadCommands& package, LogFile* log_file) {
  log("Changing files permission...", log_file);
  for (const std::vector<std::string>& argv : package.chmod_commands) {
    // The file's path is one argument of its own; no command interpreter is involved.
    const platform::CapturedRun run = platform::run_and_capture(argv);
    std::string errors = run.err;
    // A command that did not start has its reason in run.error. Otherwise any text on the error
    // stream counts as a failure, even with exit status 0; a silent failure gets a text made from
    // its status, such as "chmod ended with status 1".
    if (!run.started) errors = run.error;
    else if (errors.empty() && !run.succeeded()) errors = "chmod ended with status " + std::to_string(run.exit_code);
    if (!errors.empty()) {
      log(std::string(trim(errors)), log_file);
      flags.set_download_error(format_message_text(PERMISSION_ERROR, {package.package}));
      flags.download_end = true;
      return false;
    }
  }
  return true;
}

}  // namespace velmor
