/*
 * Carries out the closing steps of a run through the platform interfaces, with paths and argument
 * vectors taken from the finishing rules. The program launches go through one helper that strips
 * the proxy password before the process table sees the arguments. Failures come back as a false
 * result or a count, so the caller can carry on.
 */
#include "engine/finishing/finish_actions.h"

#include "engine/core/message_catalogue.h"
#include "engine/files/platform_facts.h"
#include "engine/finishing/finishing_rules.h"
#include "engine/install/command_words.h"
#include "engine/log/password_mask.h"

namespace velmor {

namespace {

bool start_detached(platform::ProcessTable& processes, const std::vector<std::string>& argv,
                    const std::string& working_dir) {
  // Stripping can leave nothing: {"--proxypass", "x"} becomes an empty vector, which has no
  // program to start and counts as a failure.
  const std::vector<std::string> clean = without_proxy_password(argv);
  if (clean.empty()) return false;
  return processes.start_hidden_detached(clean, working_dir);
}

void could_not_start(ConsoleLogger& logger, const std::string& what, LogFile* log) {
  // The text may be a raw command line that was never stripped, so the password is masked before
  // it reaches the log.
  logger.info(format_message_text(">>> Could not start '%s'", {mask_proxy_password(what)}), Header::no, log);
}

}  // namespace

bool launch_quenlo_dialog(const Options& options, platform::ProcessTable& processes, ConsoleLogger& logger,
                          LogFile* log) {
  // Logged before the attempt, so the line appears even if the start fails; that failure shows
  // only in the return value.
  logger.info(format_message_text(">>> Executing '%s'", {quenlo_command_line(options)}), Header::no, log);
  return start_detached(processes, quenlo_argv(options), lumetra_bin_dir(options));
}

bool start_main_tool(const Options& options, platform::ProcessTable& processes, ConsoleLogger& logger,
                     LogFile* log, StartFailure failure) {
  const std::string program = start_tool_path(options);
  if (start_detached(processes, {program}, options.target_dir.value_or(""))) return true;
  if (failure == StartFailure::logged) could_not_start(logger, program, log);
  return false;
}

bool start_shortcut_command(const std::string& command, platform::ProcessTable& processes, ConsoleLogger& logger,
                            LogFile* log) {
  const std::optional<std::vector<std::string>> words = split_command_words(command);
  // A command that cannot be split, one that holds no words and one that does not start all end in
  // the same log line below.
  if (words && !words->empty() && start_detached(processes, *words, {})) return true;
  could_not_start(logger, command, log);
  return false;
}

bool create_desktop_shortcut(platform::ShellFolders& shell, const std::string& platform, const std::string& Name,
                             const std::string& TargetPath, const std::string& Arguments,
                             const std::string& WorkingDirectory) {
  const std::optional<std::string> desktop = shell.special_folder("AllUsersDesktop");
  // An empty name would otherwise produce a file called just ".lnk".
  if (!desktop || Name.empty()) return false;
  return shell.create_shortcut(join_path(platform, *desktop, Name + ".lnk"), TargetPath, Arguments, WorkingDirectory);
}

int create_entry_shortcuts(const Options& options, const InstallSelectionEntry& entry, platform::OsServices& os,
                           ConsoleLogger& logger, LogFile* log) {
  int failures = 0;
  // "None" is compared as plain text. Such an entry's `shortcuts` are not run, and for other
  // entries `desktop_shortcut_link` is not used.
  if (entry.create_shortcut == "None") {
    for (const ShortcutLink& link : entry.desktop_shortcut_link) {
      if (create_desktop_shortcut(os, options.platform, link.Name, link.TargetPath, link.Arguments,
                                  link.WorkingDirectory))
        continue;
      ++failures;
      logger.info(format_message_text(">>> Could not create the desktop shortcut '%s'", {link.Name}), Header::no, log);
    }
    return failures;
  }
  // A failure does not stop the loop: three commands with one failing return 1, and the other two
  // are still started.
  for (const std::string& command : entry.shortcuts)
    if (!start_shortcut_command(command, os, logger, log)) ++failures;
  return failures;
}

std::optional<std::string> request_restart(platform::SystemInfo& system) {
  return system.restart(platform::RestartRequest{});
}

}  // namespace velmor
