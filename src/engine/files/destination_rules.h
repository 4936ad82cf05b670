#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/core/options.h"
#include "engine/files/path_check.h"
#include "engine/platform/context.h"

namespace velmor {

// The rules of the wizard's destination page, apart from its widgets.

// The default installation directory: `target_dir` when set; otherwise "velmor"
// and the release version below a base directory: on Windows "c:\", on Linux
// `HOME` when it names an existing directory, else "/home/<login name>" when that
// exists (the login name from `LOGNAME` or `USER`), else the working directory.
std::string default_destination_dir(const Options& options, const platform::Context& context);

// The default directory for downloads: the temporary storage path, else "temp"
// below the default installation directory.
std::string default_temporary_dir(const Options& options, const platform::Context& context);

// A directory field as typed: none when it holds a character outside ASCII,
// else the text normalised as a path with trailing blanks removed (an empty
// field reads as ".", which the path check refuses as relative).
std::optional<std::string> read_directory_field(std::string_view text, std::string_view platform);

// The path check of a directory field: `non_ascii_path_name` for a field outside
// ASCII, else the result of check_path_name on the field as read.
PathCheckResult check_directory_field(std::string_view text, std::string_view platform);

// Where downloads go below the typed temporary directory: the directory itself
// when it already ends with the release's download directory name
// ("velmor_<version>_<build>"), else that name joined to it.
std::string download_dir_below(const std::string& typed_dir, const Options& options);

// Whether the Start-menu folder `folder` below the all-users programs folder
// leaves room for the longest shortcut within the Windows path limit.
bool program_folder_fits(std::string_view all_users_programs, std::string_view folder);

// Whether the directory `path` (as the platform writes it) can receive files, as
// the destination page asks it of the `dir_type` ("destination" or "temporary")
// directory: an existing directory that may be written passes, and so does a
// missing one that could be created (nothing is left behind by the proof). A file
// where the directory or one of its parents would be fails with
// `dir_path_is_file` (arguments: `dir_type` and that file); anything else with
// `no_create_dir_permission` (arguments: `dir_type` and `path`).
PathCheckResult check_target_dir(const std::string& dir_type, const std::string& path,
                                 const platform::FileSystem& files);

// Whether a standalone or DVD run of a product that needs the main product finds
// it in `destination`: passes when "lumetra/bin" is there; otherwise
// `invalid_lumetra_root_dir` (arguments: the destination and its parent) when the
// destination itself ends in "lumetra", else `lumetra_bin_dir_not_exist`
// (argument: `product_name`).
PathCheckResult check_lumetra_bin(const std::string& destination, const std::string& product_name,
                                  std::string_view platform, const platform::FileSystem& files);

}  // namespace velmor
