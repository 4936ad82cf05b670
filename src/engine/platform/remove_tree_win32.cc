#include "engine/platform/remove_tree.h"

#include <vector>

#include "engine/platform/win32_support.h"

namespace velmor {
namespace {

namespace win32 = platform::win32;

int failure(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : win32::error_number(code);
}

void clear_read_only(const std::wstring& path, DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

// The names in a directory, without "." and "..".
std::vector<std::wstring> entries_of(const std::wstring& dir, int& status) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW((dir + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    if (GetLastError() != ERROR_FILE_NOT_FOUND) status = failure(GetLastError());
    return names;
  }
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  if (GetLastError() != ERROR_NO_MORE_FILES) status = failure(GetLastError());
  FindClose(search);
  return names;
}

int remove_entry(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());  // of the entry itself
  if (attributes == INVALID_FILE_ATTRIBUTES) return failure(GetLastError());
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  clear_read_only(path, attributes);
  if (win32::is_reparse_point(attributes)) {
    // A link or junction is removed itself; what it points to is never entered.
    const BOOL removed = directory ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    return removed ? 0 : failure(GetLastError());
  }
  if (!directory) return DeleteFileW(path.c_str()) ? 0 : failure(GetLastError());

  // The entries are listed first: the system's listing opens the directory again and
  // would be refused beside a handle that holds the right to delete it.
  int status = 0;
  const std::vector<std::wstring> names = entries_of(path, status);
  // The directory is then held open without sharing the right to delete or rename it,
  // so that nobody can replace it by a link while its entries are removed; it is
  // deleted through the same handle.
  win32::Handle held(CreateFileW(path.c_str(), DELETE | FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!held || !GetFileInformationByHandle(held.get(), &info)) {
    status = failure(GetLastError());
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
             win32::is_reparse_point(GetFileAttributesW(path.c_str()))) {
    held.reset();  // replaced by a link since it was looked at: remove the link only
    return RemoveDirectoryW(path.c_str()) ? 0 : failure(GetLastError());
  } else {
    for (const std::wstring& name : names) {
      const int entry_status = remove_entry(path + L"\\" + name);
      if (entry_status != 0) status = entry_status;
    }
    FILE_DISPOSITION_INFO remove{TRUE};
    if (SetFileInformationByHandle(held.get(), FileDispositionInfo, &remove, sizeof remove)) return status;
    const DWORD code = GetLastError();
    held.reset();
    if (RemoveDirectoryW(path.c_str())) return status;
    return code == ERROR_DIR_NOT_EMPTY ? win32::error_number(code) : failure(GetLastError());
  }
  if (!RemoveDirectoryW(path.c_str()) && failure(GetLastError()) != 0) status = failure(GetLastError());
  return status;
}

}  // namespace

int remove(const std::string& path) {
  std::wstring wide = win32::widen(path);
  while (wide.size() > 3 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  return remove_entry(wide);
}

}  // namespace velmor
