/*
 * Answers small questions about the platform. The functions that take a platform word depend on
 * that word alone, so Windows answers can be had on Linux too.
 */
#include "engine/platform_facts.h"

#include <sys/utsname.h>

namespace velmor {

std::string get_platform() {
#ifdef _WIN32
  return "windows";
#else
  return "linux";
#endif
}

bool machine_name_is_64bit(std::string_view machine) { return machine.ends_with("64"); }

bool is_64bit() {
  struct utsname names {};
  if (uname(&names) != 0) return false;
  return machine_name_is_64bit(names.machine);
}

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
    // On Windows either slash counts as a separator, so "C:/" and "a" give "C:/a". On Linux a
    // final backslash is part of a name, so "/" is still added.
    const bool ends_with_separator =
        last == path_separator(platform) || (is_windows(platform) && last == '/');
    if (!ends_with_separator) joined += path_separator(platform);
  }
  joined += name;
  return joined;
}

}  // namespace velmor
