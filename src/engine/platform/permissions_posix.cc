/*
 * Adds owner permission bits through stat and chmod, and answers access questions by asking the
 * kernel about this process.
 */
#include "engine/platform/permissions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmor::platform {
namespace {

bool add_owner_permission(const std::string& path, mode_t bit) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return errno == ENOENT || errno == ENOTDIR;
  if ((info.st_mode & bit) != 0) return true;
  // The mask drops the file type from st_mode but keeps the setuid, setgid and sticky bits: 0444
  // with the write bit becomes 0644.
  return chmod(path.c_str(), (info.st_mode & 07777) | bit) == 0;
}

}  // namespace

bool add_owner_write_permission(const std::string& path) { return add_owner_permission(path, S_IWUSR); }

bool add_owner_execute_permission(const std::string& path) { return add_owner_permission(path, S_IXUSR); }

bool is_writable(const std::string& path) { return access(path.c_str(), W_OK) == 0; }

bool is_executable_file(const std::string& path) {
  struct stat st {};
  // The regular-file test is needed because X_OK also succeeds for a directory that may be
  // searched.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace velmor::platform
