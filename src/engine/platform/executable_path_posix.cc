/*
 * Finds the running program through the /proc/self/exe link; if that cannot be read, path and
 * directory are both empty.
 */
#include "engine/platform/executable_path.h"

#include <filesystem>

namespace velmor::platform {

std::string executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

std::string executable_dir() {
  return std::filesystem::path(executable_path()).parent_path().string();
}

}  // namespace velmor::platform
