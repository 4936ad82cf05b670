/*
 * Answers what a path leads to from its Windows attributes. The three FileSystem queries share
 * target_attributes, which takes the entry's own attributes and opens the target only for a
 * reparse point; a failure becomes INVALID_FILE_ATTRIBUTES and reads as no. is_mount_point instead
 * takes the entry's own attributes and compares its path with the root of its volume.
 */
#include "engine/platform/file_system.h"

#include "engine/platform/win32_support.h"

namespace velmor::platform {
namespace {

// The attributes of what the path leads to (a link is followed, as stat does);
// INVALID_FILE_ATTRIBUTES when it cannot be reached.
DWORD target_attributes(const std::string& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  const DWORD own = win32::entry_attributes(path);
  if (!win32::is_reparse_point(own)) return own;
  int error = 0;
  // Windows opens a directory handle only with FILE_FLAG_BACKUP_SEMANTICS; without it links to
  // directories would seem unreachable.
  win32::Handle handle = win32::open_file(path, FILE_READ_ATTRIBUTES, win32::Disposition::open_existing, error,
                                          FILE_FLAG_BACKUP_SEMANTICS, win32::Links::follow);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle || !GetFileInformationByHandle(handle.get(), &info)) return INVALID_FILE_ATTRIBUTES;
  return info.dwFileAttributes;
}

}  // namespace

bool FileSystem::exists(std::string_view path) const {
  return target_attributes(host_path(path)) != INVALID_FILE_ATTRIBUTES;
}

bool FileSystem::is_directory(std::string_view path) const {
  const DWORD attributes = target_attributes(host_path(path));
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so it must be ruled out
  // first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool FileSystem::is_regular_file(std::string_view path) const {
  const DWORD attributes = target_attributes(host_path(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool is_mount_point(const std::string& path) {
  const DWORD attributes = win32::entry_attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
  // A volume's root ("C:\", a mounted folder) is the path of its own volume.
  wchar_t volume[MAX_PATH + 1] = {};
  std::wstring wide = win32::widen(path);
  if (!GetVolumePathNameW(wide.c_str(), volume, MAX_PATH)) return false;
  while (!wide.empty() && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  // Both sides lose their trailing separators before the case-blind comparison: `c:\` and the
  // volume `C:\` become `c:` and `C:`, which match.
  std::wstring root = volume;
  while (!root.empty() && root.back() == L'\\') root.pop_back();
  return CompareStringOrdinal(wide.c_str(), -1, root.c_str(), -1, TRUE) == CSTR_EQUAL;
}

}  // namespace velmor::platform
