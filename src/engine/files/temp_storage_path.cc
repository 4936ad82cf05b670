/*
 * Walks a fixed list of candidates and returns at the first that applies, so the order of the
 * tests is the priority; configured and environment values are returned unchecked, while "/tmp"
 * and the "Local Settings" directories must exist.
 */
#include "engine/files/temp_storage_path.h"

#include "engine/files/platform_facts.h"

namespace velmor {

std::string get_temp_storage_path(const Options& options, const platform::Context& context) {
  const Environment& env = context.environment;
  const auto dir_exists = [&context](const std::string& path) { return context.files->is_directory(path); };
  if (options.temp_dir && !options.temp_dir->empty()) return *options.temp_dir;
  if (auto tmp = env("TMP")) return *tmp;
  if (auto temp = env("TEMP")) return *temp;
  const std::string& platform = options.platform;
  // Without `USERPROFILE` a Windows run leaves this branch empty-handed and goes on to
  // `target_dir`, as Linux does without "/tmp".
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
