#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/options.h"
#include "engine/platform/context.h"

namespace velmor {

// What the command line's help and usage need to know about this build.
struct CommandLineContext {
  std::string program_name;          // base name of the executable, for "%prog"
  std::string version_text;          // content of version.txt, may be empty
  std::vector<std::string> families;  // device families listed in the help of --families
  std::string platform = "linux";    // selects the path examples in the help
};

enum class ParseStatus {
  ok,       // the options record is filled
  help,     // -h/--help: print help_text() and end with status 0
  version,  // --version: print the version text and end with status 0
  error,    // unusable command line: print usage_error_text() on stderr, status 2
};

struct ParseResult {
  ParseStatus status = ParseStatus::ok;
  std::string error;  // the reason, for ParseStatus::error
};

// The file descriptor of `--status-fd`: decimal digits only (no sign, no blank),
// at most the largest int; none for anything else.
std::optional<int> parse_status_fd(std::string_view text);

// The most files `--jobs` downloads at once.
inline constexpr int MAX_JOBS = 16;
// The value of `--jobs`: decimal digits only, from 1 to MAX_JOBS; none otherwise.
std::optional<int> parse_jobs(std::string_view text);

// The usage text with the version appended: "usage: %prog [options]\n..." .
std::string usage_text(const CommandLineContext& context);

// Parses `args` (the options only, without the program's own path) into `options`.
// Defaults that come from the environment are read from the context's. Long options may
// be abbreviated to any prefix naming exactly one option; arguments that are not
// options are ignored. Thread-safe.
ParseResult parse_command_line(const std::vector<std::string>& args, Options& options,
                               const platform::Context& context);

// The full help, wrapped to `width` columns.
std::string help_text(const CommandLineContext& context, int width);

// The usage line and the error line printed for an unusable command line.
std::string usage_error_text(const CommandLineContext& context, const std::string& reason);

// Width to wrap the help to: the terminal's width, else COLUMNS, else 80, less a margin.
int help_width(const platform::Context& context);

}  // namespace velmor
