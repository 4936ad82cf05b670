#include "engine/platform/native_platform.h"
#include "engine/files/temp_storage_path.h"

#include <filesystem>

#include "engine/files/platform_facts.h"

namespace velmor {
namespace {

// Directories of the platform named by the options record; a Windows path is
// never looked up on another system's disk.
DirectoryExists native_directory_check(const std::string& platform) {
  return [platform](const std::string& path) {
    if (is_windows(platform) != is_windows(get_platform())) return false;
    std::error_code error;
    return std::filesystem::is_directory(path, error);
  };
}

}  // namespace

std::string get_temp_storage_path(const Options& options, const Environment& env) {
  return get_temp_storage_path(options, env, native_directory_check(options.platform));
}

std::string get_temp_storage_path(const Options& options, const Environment& env,
                                  const DirectoryExists& dir_exists) {
  if (options.temp_dir && !options.temp_dir->empty()) return *options.temp_dir;
  if (auto tmp = env("TMP")) return *tmp;
  if (auto temp = env("TEMP")) return *temp;
  const std::string& platform = options.platform;
  if (is_windows(platform)) {
    if (auto profile = env("USERPROFILE")) {
      const std::string local_settings = join_path(platform, *profile, "Local Settings");
      const std::string local_temp = join_path(platform, local_settings, "Temp");
      if (dir_exists(local_temp)) return local_temp;
      if (dir_exists(local_settings)) return local_settings;
      return *profile;
    }
  } else if (dir_exists("/tmp")) {
    return "/tmp";
  }
  if (options.target_dir) return join_path(platform, *options.target_dir, "temp");
  return "";
}

}  // namespace velmor
