/*
 * Runs the redistributable package installer that a product may need and turns its exit status
 * into a result with a text for the user. install_prereq_libs_package picks the package, builds
 * the command and runs it as a child process; prereq_run_outcome then judges the finished run
 * through redistributable_status. Failures on the way go through one helper, so the message
 * returned and the one logged are the same.
 */
#include "engine/install/prerequisite_install.h"

#include <filesystem>

#include "engine/core/message_catalogue.h"
#include "engine/process/command_tokenizer.h"

namespace velmor {

std::optional<Redistributable> redistributable_for(const std::string& request) {
  if (request == "32") return Redistributable{"vcredist_x86.exe", "(x86)"};
  if (request == "64") return Redistributable{"vcredist_x64.exe", "(x64)"};
  return std::nullopt;
}

// A status can succeed and still carry a text: 3010 gives {true, "A computer reboot is required"},
// while 1638 counts like 0 and has none. A status not listed, such as 5, is a failure with
// "Unknown error".
RedistributableStatus redistributable_status(int exit_code) {
  switch (exit_code) {
    case 0:
    case 1638:
      return {true, ""};
    case 3010:
    case 8192:
      return {true, "A computer reboot is required"};
    case 4097:
      return {false, "You need Administrator privileges"};
    default:
      return {false, "Unknown error"};
  }
}

namespace {

PrerequisiteResult failure(const Redistributable& package, const std::string& product,
                           const std::string& command, const std::string& why, ConsoleLogger& logger,
                           LogFile* log) {
  PrerequisiteResult result{false, format_message("install_prerequisite_package_failed",
                                                  {package.file_name, why, product, command})};
  logger.info(result.message, Header::no, log);
  return result;
}

}  // namespace

PrerequisiteResult prereq_run_outcome(const Redistributable& package, const std::string& product,
                                      const std::string& command, const TimedRunResult& run,
                                      int exit_code, ConsoleLogger& logger, LogFile* log) {
  // The ok flag comes from the timed run and is not raised later, even for a status the table
  // counts as success. With 3010 the caller gets the reboot message together with whatever run.ok
  // was, so it has to look at both fields.
  PrerequisiteResult result{run.ok, ""};
  if (exit_code == 0) {
    logger.info(">>> Succeeded with status 0", Header::no, log);
    return result;
  }
  logger.info(">>> Non zero status returned: " + std::to_string(exit_code), Header::no, log);
  // A killed installer's status says nothing: the time-out is the reason to give.
  if (!run.error.empty()) return failure(package, product, command, run.error, logger, log);
  const RedistributableStatus meaning = redistributable_status(exit_code);
  if (!meaning.success) return failure(package, product, command, meaning.text, logger, log);
  if (!meaning.text.empty()) {
    result.message = format_message("install_prerequisite_package_completed", {package.file_name, meaning.text});
    logger.info(">>> Succeeded with status " + std::to_string(exit_code), Header::no, log);
  }
  return result;
}

PrerequisiteResult install_prereq_libs_package(
    const Options& options, ConsoleLogger& logger, LogFile* log,
    const std::optional<std::string>& install_prereq_libs, const std::string& product,
    const std::function<void(const std::string&)>& show_status, std::chrono::milliseconds timeout) {
  // No request and a request other than "32" or "64" both return the default result, ok with no
  // message, before anything is logged or shown.
  if (!install_prereq_libs) return {};
  const std::optional<Redistributable> package = redistributable_for(*install_prereq_libs);
  if (!package) return {};
  const std::string installer = (std::filesystem::path(options.exe_dir) / package->file_name).string();
  // Quoted when the installer's directory holds a blank, so it stays one word.
  const std::string command = quote_command_word(installer) + " /q:a";
  const std::string installing = "Installing VC++ 2008 SP1 Redistribution Package " + package->bitness_text + " ...";
  logger.info(installing, Header::no, log);
  logger.info(">>> Command : " + command, Header::no, log);
  if (show_status) show_status(installing);

  auto failed = [&](const std::string& why) { return failure(*package, product, command, why, logger, log); };

  // The error_code overload keeps exists from throwing; a path that cannot be examined is reported
  // like a missing installer.
  std::error_code error;
  if (!std::filesystem::exists(installer, error)) return failed("Executable does not exist");

  Process process(command, log != nullptr ? std::optional<std::string>(log->path()) : std::nullopt);
  if (!process.start()) {
    // The failure message is logged first, so the details of the failed start follow it in the
    // log.
    PrerequisiteResult result = failed("Could not start executable");
    if (process.thread_exc_info()) logger.info(*process.thread_exc_info(), Header::no, log);
    return result;
  }
  const TimedRunResult run = process.run_until_timeout(timeout);
  return prereq_run_outcome(*package, product, command, run, process.get_exitcode(), logger, log);
}

}  // namespace velmor
