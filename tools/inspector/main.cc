// inspector: collects diagnostics of a Velmor Tavrel Suite installation (listings of
// the installed files and of the installer source, file systems, running programs,
// environment) into "velmor_inspector.log.zip" in the current directory. See --help.
#include <filesystem>
#include <iostream>

#include "arguments.h"
#include "engine/core/options.h"
#include "engine/inspect/inspector.h"
#include "engine/inspect/result_dir.h"
#include "engine/platform/environment.h"
#include "engine/platform/native_platform.h"

namespace {

using velmor::Inspector;
namespace fs = std::filesystem;
namespace tool = velmor::inspector_tool;

bool is_directory(const std::string& path) {
  // The error_code overload yields false for a missing or unreachable path instead of throwing, so
  // run can raise its own message.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Validates both paths before printing anything, then runs the inspection. The failures it detects
// itself leave as Inspector::Error, which main turns into exit status 1.
int run(const tool::Arguments& args) {
  velmor::Options options;
  options.direct_invoke = true;
  options.platform = velmor::get_platform();
  const auto home = velmor::process_environment()("HOME");

  if (!args.dir) throw Inspector::Error("--dir=INSTALL_DIR is required.\n");
  // Many shells leave the tilde alone in "--dir=~/x", so it is expanded here.
  const std::string dir = tool::expand_user(*args.dir, home);
  if (!is_directory(dir))
    throw Inspector::Error("--dir must refer to a dir containing installed files. " + dir + " does not exist.\n");
  options.target_dir = dir;
  // Without --source, installer_dir keeps its default; a source that is given but is no directory
  // ends the run.
  if (args.source) {
    const std::string source = tool::expand_user(*args.source, home);
    if (!is_directory(source))
      throw Inspector::Error("--source must refer to a dir containing installation files. " + source +
                             " does not exist.\n");
    options.installer_dir = source;
  }
  options.local_install = true;
  options.debug = args.debug;

  const std::string rule(60, '-');
  std::cout << rule << "\nVelmor Software Inspector\n" << rule << "\n\n"
            << "Analzying installation under " << dir << " ..." << std::endl;

  std::error_code ec;
  // This can fail, for instance when the working directory has been deleted; ec then makes the
  // next call receive an empty string.
  const std::string cwd = fs::current_path(ec).string();
  const auto result_dir = velmor::get_inspector_result_dir(ec ? std::string() : cwd);
  if (!result_dir)
    throw Inspector::Error("Cannot find writable directory for results! Ensure current working dir is writable.");
  options.inspector_result_dir = *result_dir;

  // std::endl flushes after each line, so progress shows at once even when the output is piped.
  Inspector inspector(options, velmor::make_listing_commands(),
                      [](const std::string& line) { std::cout << line << std::endl; });
  std::cout << "Writing temporary data into: " << inspector.inspector_log() << "\n" << std::endl;
  // Throwing here means the path of the zip file is announced only after inspect has returned 0.
  if (inspector.inspect() != 0)
    throw Inspector::Error(
        "Unknown errors occured. Results maybe incomplete. Try again with --debug for more information.");
  std::cout << "Compressed result written to: " << inspector.zip_file() << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = fs::path(argc > 0 ? argv[0] : "inspector").filename().string();
  // The program's own path is dropped because parse_arguments supplies a first element itself.
  // With argc 0 both iterators equal argv and the list is empty.
  const auto parsed = tool::parse_arguments(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
  // Help is a success and goes to standard output; an unusable command line goes to standard error
  // with status 2, which sets it apart from a failed inspection's 1.
  switch (parsed.status) {
    case tool::ParseStatus::help:
      std::cout << tool::help_text(program) << std::flush;
      return 0;
    case tool::ParseStatus::error:
      std::cerr << tool::usage_error_text(program, parsed.error) << std::flush;
      return 2;
    case tool::ParseStatus::ok:
      break;
  }
  // Failures from here on are reported on standard output. The text of an Inspector::Error is
  // printed as it stands, other exceptions get an "Error: " prefix.
  try {
    return run(parsed.arguments);
  } catch (const Inspector::Error& e) {
    std::cout << e.what() << std::endl;
  } catch (const std::exception& e) {
    std::cout << "Error: " << e.what() << std::endl;
  }
  return 1;
}
