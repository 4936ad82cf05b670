#include "engine/platform/permissions.h"

#include "engine/platform/win32_support.h"

namespace velmor::platform {

// Windows has no permission bits: the owner's write permission is the absence of
// the read-only attribute, and whether a file may run is decided by its access
// rules, which the owner holds already.
bool add_owner_write_permission(const std::string& path) {
  const std::wstring wide = win32::widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) return true;
  return SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY) != 0;
}

bool add_owner_execute_permission(const std::string&) { return true; }

bool is_writable(const std::string& path) {
  const DWORD attributes = win32::entry_attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (!directory && (attributes & FILE_ATTRIBUTE_READONLY) != 0) return false;
  // An open that asks for the right performs the system's own access check.
  int error = 0;
  return static_cast<bool>(win32::open_file(path, directory ? FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY : FILE_WRITE_DATA,
                                            win32::Disposition::open_existing, error,
                                            directory ? FILE_FLAG_BACKUP_SEMANTICS : 0, win32::Links::follow));
}

bool is_executable_file(const std::string& path) {
  int error = 0;
  return static_cast<bool>(win32::open_file(path, FILE_EXECUTE, win32::Disposition::open_existing, error, 0,
                                            win32::Links::follow));
}

}  // namespace velmor::platform
