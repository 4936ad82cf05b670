/*
 * Walks a directory tree with the Windows find calls and hands each finding to `visit`. walk_tree
 * checks the root, reads it, then keeps a stack of frames, one for each directory that still has
 * subdirectories to enter. read_directory reports files and links at once and only collects
 * subdirectory names, so its search handle is closed before the walk goes deeper. A stop asked for
 * by `visit` travels up as false from read_directory and ends walk_tree with true, because the
 * root could be opened.
 */
#include "engine/platform/file_tree.h"

#include <cerrno>
#include <vector>

#include "engine/platform/win32_support.h"

namespace velmor::platform {
namespace {

std::time_t unix_time(FILETIME when) {
  // FILETIME counts 100 ns ticks, 10000000 to the second: 116444736010000000 ticks give 1. Earlier
  // times than 1970 give 0, since the unsigned subtraction would wrap around.
  const std::uint64_t ticks = (static_cast<std::uint64_t>(when.dwHighDateTime) << 32) | when.dwLowDateTime;
  constexpr std::uint64_t EPOCH_DIFFERENCE = 116444736000000000ULL;  // 1601 to 1970 in 100 ns
  return ticks < EPOCH_DIFFERENCE ? 0 : static_cast<std::time_t>((ticks - EPOCH_DIFFERENCE) / 10000000ULL);
}

// Windows keeps no permission bits: a file reads as writable by its owner unless it
// is read-only, and programs as runnable.
FileFacts facts_of(DWORD attributes, std::uint64_t size, FILETIME written, const std::wstring& name) {
  unsigned mode = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
  const std::size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) {
    // Only the part from the last dot counts, in any case: a writable `setup.EXE` gets 0644 | 0111
    // = 0755, a read-only one 0555.
    const std::wstring ext = name.substr(dot);
    for (const wchar_t* runnable : {L".exe", L".com", L".bat", L".cmd"})
      if (CompareStringOrdinal(ext.c_str(), -1, runnable, -1, TRUE) == CSTR_EQUAL) mode |= 0111;
  }
  return {mode, size, unix_time(written)};
}

// A directory being walked; `next` indexes the first of `subdirs` not yet entered, and the frame
// is done when it equals their count.
struct Frame {
  std::string path;
  std::vector<std::string> subdirs;
  size_t next = 0;
};

// Reads one directory: reports its files and returns the names of its subdirectories.
// False when `visit` asked to stop.
bool read_directory(const std::string& dir_path, char separator, const std::function<bool(const TreeEntry&)>& visit,
                    Frame& frame, int& error_number) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW((win32::widen(dir_path) + L"\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    // A directory that cannot be opened still returns true, as false is kept for a stop. The
    // caller has to set `error_number` to 0 beforehand and look at it after a true return.
    error_number = win32::error_number(GetLastError());
    return true;
  }
  std::string path;
  TreeEntry entry;
  entry.path = &path;
  bool go_on = true;
  do {
    const std::wstring wide_name = found.cFileName;
    // In a do-while loop `continue` goes to the condition, so the search still advances to the
    // next entry.
    if (wide_name == L"." || wide_name == L"..") continue;
    const std::string name = win32::narrow(wide_name);
    path.assign(dir_path);
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path.push_back(separator);
    path.append(name);
    const DWORD attributes = found.dwFileAttributes;
    const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!win32::is_reparse_point(attributes)) {
      if (directory) {
        frame.subdirs.push_back(name);
        continue;
      }
      entry.kind = TreeEntryKind::file;
      entry.facts = facts_of(attributes, (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow,
                             found.ftLastWriteTime, wide_name);
      entry.error_number = 0;
    } else if (directory) {
      entry.kind = TreeEntryKind::link_to_directory;  // neither listed nor followed
      entry.error_number = 0;
    } else {
      // A link to a file is examined through the link, as a listing of what is installed shows it.
      int error = 0;
      win32::Handle target = win32::open_file(path, FILE_READ_ATTRIBUTES, win32::Disposition::open_existing, error,
                                              0, win32::Links::follow);
      BY_HANDLE_FILE_INFORMATION info{};
      if (!target || !GetFileInformationByHandle(target.get(), &info)) {
        entry.kind = TreeEntryKind::unexaminable;
        // `error` is still 0 when the open succeeded but the query failed; the reason then comes
        // from GetLastError.
        entry.error_number = error != 0 ? error : win32::error_number(GetLastError());
      } else {
        entry.kind = TreeEntryKind::file;
        // Size, time and the read-only bit are the target's, but the runnable bits follow the
        // link's own name.
        entry.facts = facts_of(info.dwFileAttributes,
                               (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow,
                               info.ftLastWriteTime, wide_name);
        entry.error_number = 0;
      }
    }
    go_on = visit(entry);
  } while (go_on && FindNextFileW(search, &found));
  // Taken before FindClose, which may overwrite it. It tells how the search ended only if `visit`
  // did not stop the loop, hence the test of `go_on` below.
  const DWORD code = GetLastError();
  FindClose(search);
  if (go_on && code != ERROR_NO_MORE_FILES) {
    path = dir_path;
    entry.kind = TreeEntryKind::unreadable_directory;
    entry.error_number = win32::error_number(code);
    go_on = visit(entry);
  }
  return go_on;
}

}  // namespace

bool walk_tree(const std::string& root, const std::function<bool(const TreeEntry&)>& visit, int& error_number) {
  error_number = 0;
  std::string top = root;
  // Trailing separators go, but `C:\` keeps its own: a bare `C:` would mean the current directory
  // of that drive.
  while (top.size() > 1 && (top.back() == '/' || top.back() == '\\') && !(top.size() == 3 && top[1] == ':'))
    top.pop_back();
  // Paths below the root are written with the separator the root uses.
  const char separator = top.find('\\') == std::string::npos && top.find('/') != std::string::npos ? '/' : '\\';
  const DWORD attributes = win32::entry_attributes(top);
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    error_number = win32::error_number(GetLastError());
    return false;
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error_number = ENOTDIR;
    return false;
  }
  std::vector<Frame> stack;
  stack.push_back({top, {}, 0});
  if (!read_directory(top, separator, visit, stack.back(), error_number)) return true;
  if (error_number != 0) return false;
  while (!stack.empty()) {
    // This reference is dead once a child is pushed below, since the vector may move its frames;
    // the path is therefore copied first.
    Frame& frame = stack.back();
    if (frame.next == frame.subdirs.size()) {
      stack.pop_back();
      continue;
    }
    std::string path = frame.path;
    if (path.back() != '/' && path.back() != '\\') path.push_back(separator);
    // `next` advances before the directory is read, so a failure cannot make the loop try it
    // again.
    path.append(frame.subdirs[frame.next++]);
    Frame child{path, {}, 0};
    // Kept apart from the caller's `error_number`, which speaks for the root alone; a failure here
    // is reported to `visit` and the walk goes on.
    int error = 0;
    // A directory swapped for a link since it was listed is not entered.
    if (win32::is_reparse_point(win32::entry_attributes(path))) continue;
    if (!read_directory(path, separator, visit, child, error)) return true;
    if (error != 0) {
      TreeEntry entry;
      entry.kind = TreeEntryKind::unreadable_directory;
      entry.path = &path;
      entry.error_number = error;
      if (!visit(entry)) return true;
      continue;
    }
    if (!child.subdirs.empty()) stack.push_back(std::move(child));
  }
  return true;
}

}  // namespace velmor::platform
