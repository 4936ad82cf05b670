// The install run of the separate install page: the page builds each package's
// commands itself, one per file element, and runs each right after building it.
#include <fmt/format.h>

#include "engine/core/message_catalogue.h"
#include "engine/files/platform_facts.h"
#include "engine/install/install_command.h"
#include "engine/package_work/package_work.h"

namespace velmor {

// Two levels of failure are kept apart: passed covers the current package, while abort is the
// caller's variable and also stops the packages after it.
void PackageWork::install_entry_per_file(InstallSelectionEntry& entry, LogFile* log_file, bool& abort) {
  log(format_message_text("* Installing files for product %s \n", {entry.title}), log_file, Header::yes);
  const Parser& doc = *options_.doc;
  const bool windows = is_windows(options_.platform);

  for (const pugi::xml_node package : entry.packages) {
    if (abort || flags.terminate_install) return;
    const std::string package_name = doc.get_element_value(package, "title").value_or("");
    const std::string installing = format_message_text("Installing %s ...", {package_name});
    events_.status(installing);
    log(installing, log_file);
    watches_.reset_progress(watches_.get_command_count(package));
    // Cleared for each package, so that fail_package below does not report the text of an earlier
    // one.
    flags.set_install_error("");
    bool passed = true;

    std::string last_format;
    for (pugi::xml_node file : doc.get_element_node(package, "file")) {
      // Read before the skip test, and the loop continues instead of breaking, so after a failure
      // this still ends as the format of the package's last file.
      last_format = doc.get_element_value(file, "format").value_or("");
      if (!passed || flags.terminate_install) continue;
      const std::optional<InstallCommand> command =
          get_install_page_command(options_, doc, package, file, entry, host_.context);
      if (!command) continue;
      wait_while_held();
      // A cancel may arrive during the hold, so it is tested again before anything starts.
      if (flags.terminate_install) continue;
      log(">>> Starting subprocess:\n   " + command->command, log_file);
      // Noted before run_install, which returns only when the command has ended, so an installer
      // stopped midway already counts as started.
      note_started(entry);
      const InstallRun run = watches_.run_install(entry, package_name, *command, log_file);
      if (!run.started) {
        flags.set_install_error(run.start_error);
        passed = false;
        // A command that cannot be started ends the whole entry: the remaining files are skipped
        // and the next package returns at the top of the loop.
        abort = true;
        continue;
      }
      if (!judge_install_run(entry, package_name, *command, run, log_file, abort)) passed = false;
    }
    watches_.set_progress_percentage(100);

    // The marker is looked for only when the last file is an "exe" and nothing has failed or been
    // cancelled before.
    if (last_format == "exe" && passed && !flags.terminate_install) passed = check_completion_marker(entry);
    if (!passed && !flags.terminate_install) fail_package(package_name, flags.install_error(), log_file);
    if (windows) take_reboot_request(entry);
    mark(package_name, passed);
  }
  // The first installer file filled the entry's shortcut template; Finish starts it.
  if (entry.create_shortcut != "None" && entry.shortcuts.empty()) entry.shortcuts.push_back(entry.create_shortcut);
}

}  // namespace velmor
