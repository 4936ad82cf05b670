/*
 * Starts the windowed program in place of this one: its path is built and checked, its arguments
 * and environment are assembled, and its exit status or ending signal is passed on. The password
 * is taken out of both the arguments and the inherited environment before the settled value is put
 * back once, so an older value cannot compete with it.
 */
#include "engine/cmdline/wizard_hand_off.h"

#include <algorithm>
#include <filesystem>

#include "engine/cmdline/secret_arguments.h"
#include "engine/core/installation_error.h"
#include "engine/files/platform_facts.h"
#include "engine/platform/environment.h"
#include "engine/platform/run_in_stead.h"
#include "engine/web/downloader_tool.h"

namespace velmor {

std::string windowed_program_path(const std::string& exe_dir, const std::string& platform) {
  return join_path(platform, exe_dir, std::string(WINDOWED_PROGRAM_NAME) + std::string(exe_suffix(platform)));
}

WindowedProgramStart windowed_program_start(const std::string& program, const std::vector<std::string>& args,
                                            const std::optional<std::string>& proxypass,
                                            std::vector<std::string> environment) {
  WindowedProgramStart start;
  start.argv = without_password_arguments(args);
  // An empty vector has no slot for the program, so one is added; otherwise this program's own
  // name in slot 0 is replaced.
  if (start.argv.empty())
    start.argv.push_back(program);
  else
    start.argv[0] = program;
  const std::string variable = std::string(LUMETRA_DL_PASSWORD_VARIABLE) + "=";
  std::erase_if(environment, [&variable](const std::string& entry) { return entry.starts_with(variable); });
  if (proxypass && !proxypass->empty()) {
    environment.push_back(variable + *proxypass);
  } else if (proxypass) {
    // An empty password is no secret, and the variable cannot carry one.
    start.argv.push_back("--password=");
  }
  start.environment = std::move(environment);
  return start;
}

int hand_off_to_windowed_program(const Options& options, const std::vector<std::string>& args) {
  const std::string program = windowed_program_path(options.exe_dir, options.platform);
  // With the error_code overload a failed lookup reads as false instead of throwing a filesystem
  // exception.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(program, ec))
    throw InstallationError("Cannot find the windowed installer " + program + ", which runs the wizard.");
  const WindowedProgramStart start = windowed_program_start(program, args, options.proxypass, environment_entries());
  const platform::AttachedRun run = platform::run_in_stead(start.argv, start.environment);
  if (!run.started || !run.error.empty()) throw InstallationError(run.error);
  if (run.exit_code >= 0) return run.exit_code;
  // A negative exit code carries the signal: -15 becomes signal 15. The throw below is reached
  // when end_by_same_signal returns.
  const int signal_number = -run.exit_code;
  platform::end_by_same_signal(signal_number);
  throw InstallationError("The wizard (" + program + ") ended by signal " + std::to_string(signal_number) + ": " +
                          platform::signal_description(signal_number));
}

}  // namespace velmor
