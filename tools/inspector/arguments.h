#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor::inspector_tool {

struct Arguments {
  std::optional<std::string> source;  // -s, --source
  std::optional<std::string> dir;     // -d, --dir
  bool debug = false;                 // --debug
};

enum class ParseStatus { ok, help, error };

struct ParseResult {
  ParseStatus status = ParseStatus::ok;
  Arguments arguments;
  std::string error;  // the reason, for ParseStatus::error
};

// Parses the tool's options (`args` without the program's own path). Long options
// may be abbreviated to a prefix naming one option; other arguments are ignored.
ParseResult parse_arguments(const std::vector<std::string>& args);

// The help, with "%prog" replaced by `program`.
std::string help_text(const std::string& program);

// The usage and the error line printed on standard error for an unusable command line.
std::string usage_error_text(const std::string& program, const std::string& reason);

// `path` with a leading "~" (alone or before a separator) replaced by `home`.
std::string expand_user(const std::string& path, const std::optional<std::string>& home);

}  // namespace velmor::inspector_tool
