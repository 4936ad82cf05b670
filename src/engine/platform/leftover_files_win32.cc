#include "engine/platform/leftover_files.h"

#include "engine/platform/win32_support.h"

namespace velmor::platform {

std::vector<std::string> remove_own_leftovers(const std::string& dir,
                                              const std::function<bool(const std::string& name)>& is_leftover) {
  std::vector<std::string> removed;
  // Held open without sharing deletion, so the directory cannot be renamed or
  // swapped for another while its entries are judged and removed.
  const win32::Handle held(CreateFileW(win32::widen(dir).c_str(), FILE_LIST_DIRECTORY,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!held || win32::is_reparse_point(win32::entry_attributes(dir))) return removed;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(held.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    return removed;

  std::vector<std::string> names;
  WIN32_FIND_DATAW found{};
  const HANDLE search = FindFirstFileW(win32::widen(dir + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return removed;
  do {
    const std::string name = win32::narrow(found.cFileName);
    if (name != "." && name != ".." && is_leftover(name)) names.push_back(name);
  } while (FindNextFileW(search, &found));
  FindClose(search);

  int error = 0;
  for (const std::string& name : names) {
    // The entry itself is opened (a link is refused) and removed through the
    // same handle, so what was judged is what goes.
    const win32::Handle file = win32::open_file(dir + "\\" + name, DELETE | READ_CONTROL | FILE_READ_ATTRIBUTES,
                                                win32::Disposition::open_existing, error);
    if (!file || GetFileType(file.get()) != FILE_TYPE_DISK || !win32::owned_by_this_user(file.get())) continue;
    FILE_DISPOSITION_INFO remove{TRUE};
    if (SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof remove)) removed.push_back(name);
  }
  return removed;
}

bool process_exists(long pid) {
  if (pid <= 0) return false;
  const win32::Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;  // another user's process
  DWORD status = 0;
  return GetExitCodeProcess(process.get(), &status) && status == STILL_ACTIVE;
}

}  // namespace velmor::platform
