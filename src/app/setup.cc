/*
 * Turns the process arguments into one run of the installer and an exit status. setup_main parses
 * them into an Options record, answers help, version and usage errors itself, and hands the record
 * to validate_options_and_run. That either runs the preflight check or validates the options and
 * probes the service pack, after which dispatch_command picks the inspector, the wizard or the
 * command-line installer. With a status descriptor, a single StatusOutput made in the middle step
 * carries the reports of the later stages. The arguments must be stored before dispatch, because
 * the wizard branch reads them back.
 */
#include "app/setup.h"

#include <filesystem>
#include <iostream>

#include "app/wizard_front_end.h"
#include "engine/catalogue/catalogue_parser.h"
#include "engine/console/command_line_installer.h"
#include "engine/console/preflight_check.h"
#include "engine/console/status_output.h"
#include "engine/cmdline/front_end_run.h"
#include "engine/cmdline/service_pack_probe.h"
#include "engine/cmdline/option_validation.h"
#include "engine/core/installation_error.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/file_utils.h"
#include "engine/files/platform_facts.h"
#include "engine/inspect/inspector.h"
#include "engine/log/password_mask.h"
#include "engine/platform/context.h"
#include "engine/platform/environment.h"
#include "engine/platform/executable_path.h"
#include "engine/platform/status_channel.h"
#include "engine/util/text_util.h"
#include "engine/web/downloader_tool.h"

namespace velmor {

namespace {

constexpr const char* VERSION_FILE = "version.txt";

// The process arguments, kept for the wizard's front-end.
std::vector<std::string>& process_arguments() {
  // Built on first use and shared by every caller; it stays empty until setup_main fills it.
  static std::vector<std::string> arguments;
  return arguments;
}

// The device families listed in the help: the package titles of "devices".
std::vector<std::string> read_device_families(const Options& options) {
  const std::string name = "velmor_installer_" + options.platform + ".xml";
  const std::string path = (std::filesystem::path(options.exe_dir) / name).string();
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined counts as missing and gets the
  // message below instead of a filesystem exception.
  if (!std::filesystem::is_regular_file(path, ec))
    throw InstallationError("Cannot find Velmor Installer XML file " + path);
  try {
    return Parser(path).get_packages_by_product("devices");
  } catch (const CatalogueError& e) {
    // Rewrapped so that callers see the same error type as for a missing file, with the path in
    // the text.
    throw InstallationError(format_message_text("Could not parse %s: %s", {path, e.reason()}));
  }
}

}  // namespace

// Returns 0 for requested help or version, 2 for a usage error, otherwise the status of the run.
// The version text and device families are gathered before parsing because the help and usage
// texts need them, so a missing catalogue throws even when only help was asked for.
int setup_main(const std::vector<std::string>& argv) {
  process_arguments() = argv;
  Options options;
  options.exe_dir = platform::executable_dir();
  const platform::Context& machine = platform::machine();
  options.platform = machine.platform_word();

  CommandLineContext context;
  // The guard keeps an empty argument vector from being indexed; the name is then empty.
  context.program_name = std::filesystem::path(argv.empty() ? "" : argv[0]).filename().string();
  context.version_text = std::string(trim(file_read((std::filesystem::path(options.exe_dir) / VERSION_FILE).string())));
  context.platform = options.platform;
  context.families = read_device_families(options);

  // With no argument after the program name both iterators are end(), giving an empty list;
  // begin() + 1 on an empty vector would be invalid.
  std::vector<std::string> args(argv.size() > 1 ? argv.begin() + 1 : argv.end(), argv.end());
  ParseResult parsed = parse_command_line(args, options, machine);
  // The password is in the options record now; product installers and other children
  // must not inherit it (the downloader tool is handed it explicitly).
  unset_environment_variable(LUMETRA_DL_PASSWORD_VARIABLE);
  switch (parsed.status) {
    case ParseStatus::help:
      std::cout << help_text(context, help_width(machine)) << std::flush;
      return 0;
    case ParseStatus::version:
      std::cout << context.version_text << std::endl;
      return 0;
    case ParseStatus::error:
      std::cerr << usage_error_text(context, parsed.error) << std::flush;
      return 2;
    case ParseStatus::ok:
      break;
  }
  // Checked before a StatusOutput is built on the descriptor, so a bad one ends as a usage error.
  if (options.status_fd) {
    if (auto problem = platform::status_descriptor_problem(*options.status_fd)) {
      std::cerr << usage_error_text(context, "option --status-fd: " + *problem) << std::flush;
      return 2;
    }
  }
  options.velmor_installer_version = context.version_text;

  // A bare call gets the same help as a request for it, but status 1, since nothing was asked for
  // or done.
  if (args.empty()) {
    std::cout << help_text(context, help_width(machine)) << std::flush;
    return 1;
  }
  return validate_options_and_run(options);
}

int validate_options_and_run(Options& options) {
  // Lives in this frame; the pointers passed to the preflight check and dispatch_command are valid
  // only until this function returns.
  std::optional<StatusOutput> status;
  if (options.status_fd) status.emplace(*options.status_fd, std::cout, options.proxypass);
  RunObserver* observer = status ? &*status : nullptr;
  // The summary of a run that ends before the command-line installer runs.
  auto ended = [&](int exit_status, const std::string& result, std::optional<std::string> failure) {
    if (!status) return;
    RunSummary summary;
    summary.exit_status = exit_status;
    summary.result = result;
    summary.failure = std::move(failure);
    status->summary(summary);
  };

  // The preflight check applies the same rules itself and reports them as checks.
  if (options.check) {
    if (status) status->run_started(options);
    const int exit_status = run_preflight_check(options, std::cout, observer);
    ended(exit_status, "checked", exit_status == 0 ? std::nullopt : std::optional<std::string>("a check failed"));
    return exit_status;
  }
  if (auto error = validate_options(options, platform::machine())) {
    std::cout << *error << std::endl;
    // The start is reported even though nothing will run, so that the summary never arrives
    // without one.
    if (status) status->run_started(options);
    ended(1, "failed", std::string(trim(*error)));
    return 1;
  }
  try {
    probe_service_pack(options);
  } catch (const InstallationError& e) {
    if (status) status->run_started(options);
    ended(1, "failed", e.error());
    // Only the summary is settled here; printing the error and choosing the exit status stay with
    // the caller.
    throw;
  }
  return dispatch_command(options, status ? &*status : nullptr);
}

// A null status means that nothing is reported. Inspection is tested first, so it wins over the
// wizard options when both are set.
int dispatch_command(Options& options, StatusOutput* status) {
  if (options.inspect) {
    if (status) status->run_started(options);
    try {
      Inspector inspector(options);
      const int exit_status = inspector.inspect();
      // The values follow the field order of RunSummary, with the failure text sixth as in the
      // handler below; reordering those fields would silently shift them.
      if (status) status->summary({exit_status, exit_status == 0 ? "success" : "failed", {}, {}, {}, {}, {}});
      return exit_status;
    } catch (const Inspector::Error& e) {
      std::cerr << e.what() << std::endl;
      if (status) status->summary({1, "failed", {}, {}, {}, std::string(e.what()), {}});
      return 1;
    }
  }
  if (options.gui || options.dvd || options.standalone) return run_wizard_front_end(options, process_arguments());
  CommandLineInstaller installer(options);
  installer.set_observer(status);
  // What the run leaves for the summary, however it ends.
  auto summary_of = [&](int exit_status, std::optional<std::string> failure) {
    RunSummary summary;
    summary.exit_status = exit_status;
    summary.failure = std::move(failure);
    summary.warnings = installer.warnings();
    // The first match wins: a failed download that also threw gives "download_failed" and still
    // carries its failure text, and a download-only run that the user stopped gives "stopped", not
    // "downloaded".
    if (installer.download_fail)
      summary.result = "download_failed";
    else if (summary.failure)
      summary.result = "failed";
    else if (installer.stopped_by_user())
      summary.result = "stopped";
    else if (options.download_only)
      summary.result = "downloaded";
    else
      summary.result = "success";
    // Products are listed only when the installer has a record path; without one the selection is
    // left out of the summary.
    if (!installer.record_path().empty()) {
      summary.record = installer.record_path();
      for (const InstallSelectionEntry& entry : options.install_dict)
        summary.installed.push_back({entry.product, entry.title, entry.packages_name});
    }
    if (!installer.log_path().empty()) summary.log = installer.log_path();
    return summary;
  };
  try {
    const int exit_status = run_front_end(installer, [&installer] { return installer.run(); });
    if (status) status->summary(summary_of(exit_status, std::nullopt));
    return exit_status;
  } catch (const InstallationError& e) {
    if (status) status->summary(summary_of(1, e.error()));
    // run_front_end has printed it on standard error, where every error that
    // ends a run is printed once.
    return 1;
  } catch (const std::exception& e) {
    // Unlike the branch above, this error travels on after the summary, and main prints it and
    // returns 1.
    if (status) status->summary(summary_of(1, std::string(e.what())));
    throw;
  }
}

}  // namespace velmor
