/*
 * Answers what a path leads to through stat, so a link counts as its target and a dangling link as
 * nothing; any failure, an empty path included, reads as no.
 */
#include "engine/platform/file_system.h"

#include <sys/stat.h>

namespace velmor::platform {
namespace {

bool stat_path(const std::string& path, struct stat& info) {
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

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

bool is_mount_point(const std::string& path) {
  struct stat self {}, parent {};
  if (lstat(path.c_str(), &self) != 0 || S_ISLNK(self.st_mode)) return false;
  if (lstat((path + "/..").c_str(), &parent) != 0) return false;
  // A device other than the parent's marks a mount; the same inode marks `/`, whose `..` is
  // itself.
  return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

}  // namespace velmor::platform
