// The install run of the installation page: every selected package through its
// own installer commands, one after the other, after the download run.
#include <cmath>

#include <fmt/format.h>

#include "engine/core/message_catalogue.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/package_work/package_work.h"
#include "engine/platform/remove_tree.h"
#include "engine/util/text_util.h"

namespace velmor {

// Waits for the download round to end before anything is installed. When that round failed, it
// returns with is_complete still false, so the work stays open until the window calls retry or
// decline_retry. The entries share one abort flag: once an entry sets it, the loop stops before
// the next product.
void PackageWork::do_installation_thread(LogFile* log_file) {
  wait_download_done();
  if (network_run() && flags.download_end) return;  // the window asks whether to retry
  // The clock starts after the wait, so install_time leaves the download out; floor drops the
  // fraction, so 12.9 seconds become 12.
  const double start = host_.context.seconds();
  bool abort = false;
  for (InstallSelectionEntry& entry : options_.install_dict) {
    if (abort || flags.terminate_install) break;
    if (host_.per_file_commands) {
      install_entry_per_file(entry, log_file, abort);
    } else {
      install_entry(entry, log_file, abort);
    }
    // Skipped after a cancel, so the interrupted product stays unfinished in the list that the
    // cancel report is made from.
    if (!flags.terminate_install) note_finished(entry);
  }
  install_time = static_cast<std::int64_t>(std::floor(host_.context.seconds() - start));
  if (flags.terminate_install) log_cancelled_installation(log_file);
  // Set before the event is posted, because the window reads this flag when it handles the event.
  flags.is_complete = true;
  events_.completeness_changed();
}

// Takes each package through building its commands, the prerequisite step, the commands, the
// marker check and the marks. A product node with an install_command_option is installed as a
// whole: one command runs, its outcome is marked on all names of the entry, and the other packages
// are not visited.
void PackageWork::install_entry(InstallSelectionEntry& entry, LogFile* log_file, bool& abort) {
  log(format_message_text("* Installing files for product %s \n", {entry.title}), log_file, Header::yes);
  const Parser& doc = *options_.doc;
  const pugi::xml_node product = doc.get_product_node(entry.product);
  const bool product_level = product && !doc.get_element_node(product, "install_command_option").empty();
  const bool windows = is_windows(options_.platform);

  for (const pugi::xml_node package : entry.packages) {
    if (abort || flags.terminate_install) return;
    const std::string package_name = doc.get_element_value(package, "title").value_or("");
    watches_.reset_progress(watches_.get_command_count(package));
    // Cleared for each package, so fail_package can't report a text left by an earlier one.
    flags.set_install_error("");
    bool passed = true;
    pause(std::chrono::milliseconds(500));

    const std::optional<PackageCommands> commands = get_install_command(
        options_, doc, package, entry.product, ShortcutWanted::yes, entry.create_shortcut, host_.context);
    if (!commands) continue;

    const bool service_pack = options_.is_service_pack && !options_.is_service_pack->empty();
    wait_while_held();
    if (flags.terminate_install) return;
    // The first failed prerequisite step turns the result false, which skips the step for later
    // packages; the packages themselves are still installed.
    if (!service_pack && run_kind() == RunKind::real && install_prereq_libs_result) {
      const PrerequisiteResult prereq = host_.prerequisite(commands->prereq_libs, entry.title, log_file);
      install_prereq_libs_result = prereq.ok;
      install_prereq_libs_ret_msg = prereq.message;
    }

    const std::string installing = format_message_text("Installing %s ...", {package_name});
    events_.status(installing);
    log(installing, log_file);
    if (commands->shortcut_command) entry.shortcuts.push_back(*commands->shortcut_command);

    // Stays empty when no command gets as far as being run, as in a mock run, and the marker check
    // below is then skipped.
    std::string last_kind;
    for (const InstallCommand& command : commands->commands) {
      // The wait also ends on a cancel, so the flag has to be tested again right after it.
      wait_while_held();
      if (flags.terminate_install) break;
      log(">>> Starting subprocess:\n   " + command.command, log_file);
      if (run_kind() == RunKind::mock) {
        events_.repaint();
        pause(std::chrono::seconds(1));
        break;
      }
      if (command.format != "exe" && command.format != "lda") {
        log(format_message_text("ERROR: Unrecognized command - '%s'", {command.command}), log_file);
        continue;
      }
      last_kind = command.format;
      // Noted before the command runs, so a cancel during the installer already finds the product
      // in the list.
      note_started(entry);
      const InstallRun run = watches_.run_install(entry, package_name, command, log_file);
      if (!run.started) {
        // Also for a Linux installer: the marker check would only blame an anti-virus program.
        flags.set_install_error(run.start_error);
        passed = false;
        abort = true;
        break;
      }
      if (!judge_install_run(entry, package_name, command, run, log_file, abort)) {
        passed = false;
        if (run.error_line) break;
      }
      if (product_level) break;
    }
    watches_.set_progress_percentage(100);

    // Must come before the failure report, because a missing marker sets the error text reported
    // there. A cancelled run is not checked, as its installer may have been killed halfway.
    if (last_kind == "exe" && passed && run_kind() == RunKind::real && !flags.terminate_install)
      passed = check_completion_marker(entry);
    if (!passed && !flags.terminate_install) fail_package(package_name, flags.install_error(), log_file);

    if (windows) take_reboot_request(entry);

    mark(package_name, passed);
    for (const std::string& required : doc.get_element_values(package, "requires")) mark(required, passed);
    if (product_level) {
      for (const std::string& name : entry.packages_name) mark(name, passed);
      return;
    }
  }
}

// The exit status counts for "lda" commands and on Windows. Status 3 from an "exe" command
// therefore fails the package on Windows, while on Linux the error line and the marker check
// decide. An error line fails the package even with status 0, but only a bad status sets abort and
// so ends the whole run.
bool PackageWork::judge_install_run(const InstallSelectionEntry& entry, const std::string& package_name,
                                    const InstallCommand& command, const InstallRun& run, LogFile* log_file,
                                    bool& abort) {
  bool passed = true;
  if (command.format == "lda" || is_windows(options_.platform)) {
    log(fmt::format(">>> {} install process {} finished with status {}", entry.product, run.pid, run.exit_code),
        log_file);
    // A cancel kills the children, so a nonzero status is then expected and not treated as a
    // failure.
    if (run.exit_code != 0 && !flags.terminate_install) {
      flags.set_install_error(fmt::format("Installer subprocess for {} exited abnormally.\nstatus code = {}\n"
                                          "command = {}\n",
                                          package_name, run.exit_code, command.command));
      passed = false;
      abort = true;
    }
  }
  if (run.error_line) {
    // Replaces the status text when both apply, so the reported error is the installer's own line.
    flags.set_install_error(*run.error_line);
    passed = false;
  }
  return passed;
}

bool PackageWork::check_completion_marker(const InstallSelectionEntry& entry) {
  const std::string marker = join_install_path(options_.platform, options_.target_dir.value_or(""), entry.instanceguid);
  if (host_.context.files->exists(marker)) return true;
  flags.set_install_error(INCOMPLETE_INSTALLATION);
  return false;
}

void PackageWork::take_reboot_request(const InstallSelectionEntry& entry) {
  const std::string reboot = join_install_path(options_.platform, get_install_dir(options_, entry.product), ".reboot");
  if (host_.context.files->exists(reboot)) {
    flags.required_reboot = true;
    // The check above takes a path of the target machine, the removal one on this machine's disk,
    // hence host_path. With the file gone, a later package can't raise the same request again.
    velmor::remove(host_.context.files->host_path(reboot));
  }
}

// Reports and records the failure but does not stop the run; that is left to the abort flag set by
// the callers.
void PackageWork::fail_package(const std::string& package_name, const std::string& error, LogFile* log_file) {
  events_.message("install_failed", {package_name, error});
  log(error, log_file);
  flags.failed_install = true;
}

}  // namespace velmor
