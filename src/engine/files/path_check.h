#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// Outcome of a path check: when `valid` is false, `message_key` names the
// catalogue message to show and `args` are its arguments.
struct PathCheckResult {
  bool valid;
  std::optional<std::string> message_key;
  std::vector<std::string> args;
};

// The path with repeated separators and "." and ".." segments collapsed, as
// plain string logic. On Windows forward slashes become backslashes, a drive
// ("C:") and a leading "\\" (UNC) are kept in front; ".." never climbs above the
// root of an absolute path. An empty result is "."; a relative result that would
// begin with a drive ("c:") keeps a leading ".\", so normalising again changes
// nothing and a relative path never turns absolute.
std::string normalize_path(std::string_view path, std::string_view platform);

// Whether a path is absolute: on Windows a drive letter, a colon and a
// backslash, or a UNC path; on Linux a leading slash. Expects a normalised path.
bool is_absolute_path(std::string_view normalized_path, std::string_view platform);

// False when the path's length in characters plus LONGEST_PATH_LENGTH exceeds
// the platform's path limit, so the installation's longest file would not fit.
bool check_path_length(std::string_view path, std::string_view platform);

// Whether a user-supplied directory may be used for an installation. The first
// failing rule decides: non-ASCII characters ("non_ascii_path_name"), a relative
// path ("relative_path_name"), a UNC path on Windows ("unc_path_name"), a path
// too long for check_path_length ("exceed_path_limit", argument: the normalised
// path), a character that is not allowed in a directory name
// ("unsupported_path_name", arguments: the normalised path and "space" or the
// character in single quotes). On Windows a blank in a name accepts the path
// at once. Never throws.
PathCheckResult check_path_name(std::string_view path, std::string_view platform);

// Why a relative path from a catalogue or a file list would leave the directory it
// is joined to: "is an absolute path" ("/x", "\x", "C:x") or "leads outside its
// directory" (a ".." part, with either separator); none when it stays below it.
std::optional<std::string> relative_path_problem(std::string_view relative);

}  // namespace velmor
