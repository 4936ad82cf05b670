#include "engine/files/file_utils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "engine/core/installation_error.h"

namespace velmor {
namespace {

bool add_owner_permission(const std::string& path, mode_t bit) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
  if ((info.st_mode & bit) != 0) return true;
  return chmod(path.c_str(), (info.st_mode & 07777) | bit) == 0;
}

}  // namespace

std::string file_read(const std::string& path) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return {};
  std::string content;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, n);
  if (std::ferror(file.get())) return {};
  return content;
}

void create_dir(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return;
  if (path.empty()) error = std::make_error_code(std::errc::no_such_file_or_directory);
  else std::filesystem::create_directories(path, error);
  // Another process may have created it meanwhile, which is just as good.
  std::error_code recheck;
  if (error && !std::filesystem::is_directory(path, recheck))
    throw InstallationError(error.message() + ": '" + path + "'");
}

bool chmod_plus_w(const std::string& path) { return add_owner_permission(path, S_IWUSR); }

bool chmod_plus_x(const std::string& path) { return add_owner_permission(path, S_IXUSR); }

bool is_writable(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

}  // namespace velmor
