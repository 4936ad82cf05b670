/*
 * Reads whole files, creates directories and adds owner permissions. Directory creation has one
 * implementation, create_dir_error, which reports by text; create_dir turns that text into an
 * exception.
 */
#include "engine/files/file_utils.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "engine/core/installation_error.h"
#include "engine/platform/permissions.h"

namespace velmor {
std::string file_read(const std::string& path) {
  // The deleter closes the file on every return path; binary mode keeps line endings as they are
  // on disk.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) return {};
  std::string content;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content.append(buffer, n);
  // A read that fails midway discards what was gathered, so a caller does not take a truncated
  // file for a whole one.
  if (std::ferror(file.get())) return {};
  return content;
}

std::string create_dir_error(const std::string& path) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return {};
  if (path.empty()) error = std::make_error_code(std::errc::no_such_file_or_directory);
  else std::filesystem::create_directories(path, error);
  // Another process may have created it meanwhile, which is just as good.
  std::error_code recheck;
  // The second test has its own error code, so the message still gives the reason the creation
  // failed.
  if (error && !std::filesystem::is_directory(path, recheck)) return error.message();
  // create_directories reports no error when the path exists as something else.
  if (!std::filesystem::is_directory(path, recheck))
    return std::make_error_code(std::errc::not_a_directory).message();
  return {};
}

void create_dir(const std::string& path) {
  const std::string error = create_dir_error(path);
  if (!error.empty()) throw InstallationError(error + ": '" + path + "'");
}

bool chmod_plus_w(const std::string& path) { return platform::add_owner_write_permission(path); }

bool chmod_plus_x(const std::string& path) { return platform::add_owner_execute_permission(path); }

}  // namespace velmor
