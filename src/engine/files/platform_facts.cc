/*
 * Answers platform questions from the platform word alone, so rules for either system can be
 * evaluated on any host.
 */
#include "engine/files/platform_facts.h"

namespace velmor {

// The match is exact and case-sensitive: "Windows" would get the Linux rules.
bool is_windows(std::string_view platform) { return platform == "windows"; }

std::string_view exe_suffix(std::string_view platform) {
  return is_windows(platform) ? ".exe" : "";
}

int path_limit(std::string_view platform) {
  return is_windows(platform) ? WINDOWS_PATH_LIMIT : LINUX_PATH_LIMIT;
}

char path_separator(std::string_view platform) { return is_windows(platform) ? '\\' : '/'; }

std::string join_path(std::string_view platform, std::string_view dir, std::string_view name) {
  std::string joined(dir);
  if (!dir.empty()) {
    const char last = dir.back();
    // On Windows a trailing '/' also counts, so "c:/" joined with "x" gives "c:/x".
    const bool ends_with_separator =
        last == path_separator(platform) || (is_windows(platform) && last == '/');
    if (!ends_with_separator) joined += path_separator(platform);
  }
  joined += name;
  return joined;
}

}  // namespace velmor
