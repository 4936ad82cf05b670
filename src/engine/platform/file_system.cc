#include "engine/platform/file_system.h"

#include <sys/stat.h>

#include <algorithm>

namespace velmor::platform {
namespace {

bool stat_path(const std::string& path, struct stat& info) {
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool FileSystem::exists(std::string_view path) const {
  struct stat info {};
  return stat_path(host_path(path), info);
}

bool FileSystem::is_directory(std::string_view path) const {
  struct stat info {};
  return stat_path(host_path(path), info) && S_ISDIR(info.st_mode);
}

bool FileSystem::is_regular_file(std::string_view path) const {
  struct stat info {};
  return stat_path(host_path(path), info) && S_ISREG(info.st_mode);
}

SimulatedWindowsFileSystem::SimulatedWindowsFileSystem(std::string root) : root_(std::move(root)) {
  while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

std::string SimulatedWindowsFileSystem::host_path(std::string_view path) const {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  if (slashed.size() >= 2 && is_letter(slashed[0]) && slashed[1] == ':') {
    const char drive = static_cast<char>(slashed[0] >= 'a' ? slashed[0] - 'a' + 'A' : slashed[0]);
    std::string rest = slashed.substr(2);
    if (!rest.empty() && rest.front() != '/') rest.insert(rest.begin(), '/');
    return root_ + "/" + drive + rest;
  }
  if (slashed.starts_with("//")) return root_ + "/UNC/" + slashed.substr(2);
  return slashed;
}

bool is_mount_point(const std::string& path) {
  struct stat self {}, parent {};
  if (lstat(path.c_str(), &self) != 0 || S_ISLNK(self.st_mode)) return false;
  if (lstat((path + "/..").c_str(), &parent) != 0) return false;
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

}  // namespace velmor::platform
