#pragma once

#include <string>
#include <string_view>

namespace velmor {

// Length of the longest relative path inside an installation: a chosen
// directory must leave room for it below the platform's path limit.
inline constexpr int LONGEST_PATH_LENGTH = 195;
// Longest path each platform accepts.
inline constexpr int WINDOWS_PATH_LIMIT = 260;
inline constexpr int LINUX_PATH_LIMIT = 4096;
// Length of the longest shortcut path below the Start-menu program folder.
inline constexpr int LONGEST_SHORTCUT_LENGTH = 130;

// Every rule below takes the platform word as data; any word other than
// "windows" means Linux.
bool is_windows(std::string_view platform);

// Suffix of executable files: ".exe" on Windows, empty on Linux.
std::string_view exe_suffix(std::string_view platform);

// Longest path the platform accepts.
int path_limit(std::string_view platform);

// The directory separator: '\' on Windows, '/' on Linux.
char path_separator(std::string_view platform);

// `dir` and `name` joined with the platform's separator; no separator is added
// when `dir` is empty or already ends with one ('\' or '/' on Windows).
std::string join_path(std::string_view platform, std::string_view dir, std::string_view name);

}  // namespace velmor
