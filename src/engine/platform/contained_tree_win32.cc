/*
 * File operations here go by full path, and their hold on the tree comes from directories kept
 * open. parent_of opens each directory on the way to an entry, refuses links, and keeps the
 * descriptors in chain_; while they are open, those directories cannot be renamed or deleted. The
 * operation then builds the path with `absolute` and calls the system by name. parent_of must
 * therefore succeed before such a path is used, and its descriptors must stay open until the call
 * is done. Callers test its result just for failure.
 */
#include "engine/platform/contained_tree.h"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>

#include "engine/platform/path_segments.h"
#include "engine/platform/remove_tree.h"
#include "engine/platform/win32_support.h"

namespace velmor {
namespace {

namespace win32 = platform::win32;

using platform::AtTop;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Windows takes both slashes and backslashes between the names of a path.
constexpr std::string_view kSeparators = "/\\";

std::optional<std::vector<std::string>> normalise(std::vector<std::string> parts, std::string_view path,
                                                  AtTop at_top) {
  return platform::normalise_segments(std::move(parts), path, at_top, kSeparators);
}

std::vector<std::string> split(std::string_view path) { return platform::split_segments(path, kSeparators); }

std::string join(const std::vector<std::string>& parts, char separator) {
  return platform::join_segments(parts, separator);
}

// An ordinal comparison follows no language's rules, so the result does not change with the user's
// locale. The length -1 means that the text ends at its NUL.
bool same_name(const std::string& a, const std::string& b) {
  return CompareStringOrdinal(win32::widen(a).c_str(), -1, win32::widen(b).c_str(), -1, TRUE) == CSTR_EQUAL;
}

// A drive path ("C:\a"), a UNC path ("\\server\share") or a path from the root of
// the current drive ("\a").
bool is_absolute(std::string_view path) {
  // "C:a", which Windows takes from the current directory of the drive, counts as absolute too and
  // so is never joined to a base.
  return (path.size() >= 2 && path[1] == ':') || (!path.empty() && is_separator(path.front()));
}

// The segments of `path` after the directory `dir`, when it lies below it; names
// compare without regard to case, as Windows does.
std::optional<std::vector<std::string>> below(const std::vector<std::string>& path,
                                              const std::vector<std::string>& dir) {
  // Whole names are compared: "c:\app\bin" lies below "C:\App" and leaves "bin", while "C:\Apple"
  // does not. The size test keeps std::equal within `path`.
  if (path.size() < dir.size() || !std::equal(dir.begin(), dir.end(), path.begin(), same_name)) return std::nullopt;
  return std::vector<std::string>(path.begin() + static_cast<long>(dir.size()), path.end());
}

std::string full_path(const std::string& path) {
  const std::wstring wide = win32::widen(path);
  // Asked with no buffer, the call gives the size including the closing NUL; the second call gives
  // the length without it. For "C:\a" these are 5 and 4, and the resize below cuts off the spare
  // character.
  const DWORD size = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (size == 0) return path;
  std::wstring full(size, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), size, full.data(), nullptr);
  full.resize(length);
  // Separators at the end are then dropped down to a length of three, so that "C:\" keeps its own;
  // "C:" alone would mean the current directory of that drive.
  std::string text = win32::narrow(full);
  while (text.size() > 3 && is_separator(text.back())) text.pop_back();
  return text;
}

// The path of an open directory with links resolved, without the "\\?\" prefix.
std::string final_path(HANDLE handle, const std::string& fallback) {
  wchar_t buffer[32768];
  const DWORD length = GetFinalPathNameByHandleW(handle, buffer, 32768, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  // A length that reaches the buffer size means the path did not fit. The fallback is the name as
  // given, which leaves `resolve` with one accepted prefix instead of two.
  if (length == 0 || length >= 32768) return fallback;
  std::wstring path(buffer, length);
  // The longer prefix must be tested first, since the shorter one matches it as well.
  // "\\?\UNC\server\share" loses 8 characters and regains two backslashes; "\\?\C:\a" loses 4.
  if (path.starts_with(L"\\\\?\\UNC\\")) path = L"\\\\" + path.substr(8);
  else if (path.starts_with(L"\\\\?\\")) path = path.substr(4);
  return win32::narrow(path);
}

// Opens a directory on the way without following a link. It is shared for reading
// and writing but not for deleting or renaming, so that while it is held nobody can
// put a link in its place. -1 with `error` set (ELOOP for a link).
int open_step(const std::string& path, int& error) {
  // Windows opens a directory this way only with FILE_FLAG_BACKUP_SEMANTICS.
  // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, so that its attributes can be seen below.
  win32::Handle dir(CreateFileW(win32::widen(path).c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!dir || !GetFileInformationByHandle(dir.get(), &info)) {
    error = win32::is_reparse_point(win32::entry_attributes(path)) ? ELOOP : ENOENT;
    return -1;
  }
  // Wine shows a link to a directory only in the attributes of its path.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
      win32::is_reparse_point(win32::entry_attributes(path))) {
    error = ELOOP;
    return -1;
  }
  // A file in the place of a directory is reported like a missing one, because nothing can lie
  // below it.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = ENOENT;
    return -1;
  }
  // The descriptor takes over the handle, so the hold on the directory lasts until the descriptor
  // is closed.
  return win32::to_descriptor(std::move(dir), _O_RDONLY, error);
}

// The read-only attribute plays the part of the missing write permission. A failure does not stop
// the walk; the last error number is returned, and an entry that is missing, a file or a link
// counts as success.
int add_owner_write_below(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : win32::error_number(code);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || win32::is_reparse_point(attributes)) return 0;
  int status = 0;
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      !SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY))
    status = win32::error_number(GetLastError());
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return win32::error_number(GetLastError());
  std::vector<std::wstring> names;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &found));
  // The search is closed before the recursion, so a deep tree does not keep one handle open per
  // level.
  FindClose(search);
  for (const std::wstring& name : names) {
    const int entry_status = add_owner_write_below(path + L"\\" + name);
    if (entry_status != 0) status = entry_status;
  }
  return status;
}

}  // namespace

std::unique_ptr<ContainedTree> ContainedTree::open(const std::string& root, std::string& error) {
  const std::string name = full_path(root);
  // The root is the user's choice: it may be reached through a link, and it is not
  // held against removal.
  win32::Handle dir(CreateFileW(win32::widen(name).c_str(), FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!dir || !GetFileInformationByHandle(dir.get(), &info)) {
    error = win32::error_text(GetLastError());
    return nullptr;
  }
  // The open above succeeds for a plain file as well, so the kind has to be checked here.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    error = win32::error_text(ERROR_DIRECTORY);
    return nullptr;
  }
  // The real path must be read before the handle is moved into the descriptor on the lines below.
  const std::string real = final_path(dir.get(), name);
  int fd_error = 0;
  const int fd = win32::to_descriptor(std::move(dir), _O_RDONLY, fd_error);
  if (fd < 0) {
    error = "cannot hold " + name + " open";
    return nullptr;
  }
  return std::unique_ptr<ContainedTree>(new ContainedTree(fd, name, real));
}

ContainedTree::ContainedTree(int root_fd, std::string root, std::string real_root)
    : root_fd_(root_fd), root_(std::move(root)), real_root_(std::move(real_root)) {}

ContainedTree::~ContainedTree() {
  drop_cache_from(0);
  ::_close(root_fd_);
}

std::optional<std::string> ContainedTree::resolve(std::string_view path, std::string_view base) const {
  if (path.empty() || path.find('\0') != std::string_view::npos) return std::nullopt;
  // With the root "C:\App", "c:/app\bin/x" gives "bin/x". A path such as "\App\x" has no drive
  // segment, so it matches no root that begins with one and is refused.
  if (is_absolute(path)) {
    const std::vector<std::string> parts = split(path);
    for (const std::string* dir : {&root_, &real_root_}) {
      if (auto rest = below(parts, split(*dir))) return join(*rest, '/');
    }
    return std::nullopt;
  }
  // With `base` "lib", "..\bin" gives "bin", while "..\..\bin" climbs above the root and gives
  // none.
  auto parts = normalise(split(base), path, AtTop::leaves);
  if (!parts) return std::nullopt;
  return join(*parts, '/');
}

std::string ContainedTree::absolute(std::string_view rel) const {
  if (rel.empty()) return root_;
  // The form with "/" used inside the tree is turned into backslashes: "a/b" below "C:\App" gives
  // "C:\App\a\b".
  std::string below = join(split(rel), '\\');
  // A root such as "C:\" already ends in a separator and gets no second one.
  return is_separator(root_.back()) ? root_ + below : root_ + "\\" + below;
}

// Keeps the first `depth` directories. Closing a descriptor also ends the hold on its directory,
// which from then on may be renamed or removed.
void ContainedTree::drop_cache_from(std::size_t depth) {
  while (chain_.size() > depth) {
    ::_close(chain_.back().second);
    chain_.pop_back();
  }
}

// Windows refuses to remove a directory held open without delete sharing, even when this process
// is the holder. With "a", "b", "c" cached, forgetting "a/b" closes "b" and "c" and keeps "a".
void ContainedTree::forget(const std::string& rel) {
  const std::vector<std::string> parts = split(rel);
  if (platform::common_prefix(parts, parts.size(), chain_) == parts.size()) drop_cache_from(parts.empty() ? 0 : parts.size() - 1);
}

int ContainedTree::parent_of(const std::string& rel, std::string& name, int& error) {
  const std::vector<std::string> parts = split(rel);
  if (parts.empty()) {
    error = EINVAL;
    return -1;
  }
  const std::size_t dirs = parts.size() - 1;
  const std::size_t common = platform::common_prefix(parts, dirs, chain_);
  drop_cache_from(common);
  // The steps run from the root downwards, so each directory is already held when the next is
  // opened by its full path. With "a" cached and `rel` "a/b/c/f", the loop opens "a\b" and then
  // "a\b\c". After a failure the directories opened so far stay cached.
  for (std::size_t i = common; i < dirs; ++i) {
    const std::vector<std::string> way(parts.begin(), parts.begin() + static_cast<long>(i) + 1);
    const int fd = open_step(absolute(join(way, '\\')), error);
    if (fd < 0) return -1;
    chain_.emplace_back(parts[i], fd);
  }
  name = parts.back();
  error = 0;
  return dirs == 0 ? root_fd_ : chain_[dirs - 1].second;
}

EntryKind ContainedTree::kind(const std::string& rel) {
  if (split(rel).empty()) return EntryKind::directory;
  std::string name;
  int error = 0;
  // The directories on the way are now held, which keeps the path used for the attributes below
  // pointing into the tree.
  if (parent_of(rel, name, error) < 0) return error == ELOOP ? EntryKind::through_link : EntryKind::missing;
  const DWORD attributes = win32::entry_attributes(absolute(rel));
  if (attributes == INVALID_FILE_ATTRIBUTES) return EntryKind::missing;
  // Tested before the directory attribute, because a link to a directory carries both.
  if (win32::is_reparse_point(attributes)) return EntryKind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return EntryKind::directory;
  return EntryKind::file;
}

int ContainedTree::remove_file(const std::string& rel) {
  std::string name;
  int error = 0;
  if (parent_of(rel, name, error) < 0) return error == ENOENT ? 0 : error;
  const std::string path = absolute(rel);
  const std::wstring wide = win32::widen(path);
  const DWORD attributes = win32::entry_attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
  const bool directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (directory && !win32::is_reparse_point(attributes)) return EISDIR;
  // DeleteFileW refuses a file that is read-only.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
    SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  // A link to a directory is removed as a directory entry, the link itself.
  if (!(directory ? RemoveDirectoryW(wide.c_str()) : DeleteFileW(wide.c_str()))) {
    // An entry that disappeared in the meantime counts as removed.
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) return win32::error_number(code);
  }
  return 0;
}

int ContainedTree::remove_tree(const std::string& rel) {
  std::string name;
  int error = 0;
  if (parent_of(rel, name, error) < 0) return error == ENOENT ? 0 : error;
  // The directories above `rel` stay held while the tree is removed by its path.
  forget(rel);
  return velmor::remove(absolute(rel));
}

DirRemoval ContainedTree::remove_dir_if_empty(const std::string& rel, int* error_out) {
  std::string name;
  int error = 0;
  if (parent_of(rel, name, error) < 0) {
    // The root and anything behind a link are never removed, which is reported as a directory that
    // is not empty.
    if (error == EINVAL || error == ELOOP) return DirRemoval::not_empty;
    return DirRemoval::missing;
  }
  const std::string path = absolute(rel);
  const DWORD attributes = win32::entry_attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return DirRemoval::missing;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || win32::is_reparse_point(attributes))
    return DirRemoval::not_empty;
  forget(rel);
  // The call itself fails when the directory has entries, so no listing is needed first and an
  // entry added late is not lost.
  if (RemoveDirectoryW(win32::widen(path).c_str())) return DirRemoval::removed;
  const DWORD code = GetLastError();
  if (code == ERROR_DIR_NOT_EMPTY) return DirRemoval::not_empty;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return DirRemoval::missing;
  if (error_out != nullptr) *error_out = win32::error_number(code);
  return DirRemoval::failed;
}

int ContainedTree::remove_empty_dirs_upward(const std::string& rel,
                                            const std::function<bool(std::string_view)>& keep,
                                            std::string* failed) {
  const std::vector<std::string> parts = split(rel);
  // The deepest level that is there; only a missing level lets the climb start
  // above it: below a link or a file nothing of `rel` is a directory of this tree.
  std::size_t depth = 0;
  // Each level is looked at in turn, and `kind` reuses the directories cached by the level before.
  // For "a/b/c" with "c" missing, `depth` ends at 2 and the climb starts at "a/b".
  while (depth < parts.size()) {
    const std::vector<std::string> way(parts.begin(), parts.begin() + static_cast<long>(depth) + 1);
    const EntryKind found = kind(join(way, '/'));
    if (found == EntryKind::missing) break;
    if (found != EntryKind::directory) return 0;
    ++depth;
  }
  for (; depth > 0; --depth) {
    const std::vector<std::string> way(parts.begin(), parts.begin() + static_cast<long>(depth));
    const std::string dir = join(way, '/');
    if (keep && keep(dir)) return 0;
    int error = 0;
    // Removing "a/b" first trims the cache to "a" through parent_of, which releases the hold on
    // "a/b" itself. A level that vanished in the meantime is treated as removed, and the climb
    // goes on with its parent.
    switch (remove_dir_if_empty(dir, &error)) {
      case DirRemoval::removed:
      case DirRemoval::missing:
        continue;
      case DirRemoval::not_empty:
        return 0;
      case DirRemoval::failed:
        if (failed != nullptr) *failed = dir;
        return error;
    }
  }
  return 0;
}

std::optional<std::vector<std::string>> ContainedTree::list(const std::string& rel) {
  // The root needs no check, as `open` made sure that it is a directory. Below it the last name is
  // tested too, since a search by path would follow a link there.
  if (!split(rel).empty()) {
    std::string name;
    int error = 0;
    if (parent_of(rel, name, error) < 0) return std::nullopt;
    const DWORD attributes = win32::entry_attributes(absolute(rel));
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        win32::is_reparse_point(attributes))
      return std::nullopt;
  }
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileExW((win32::widen(absolute(rel)) + L"\\*").c_str(), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<std::string> names;
  do {
    const std::wstring entry_name = found.cFileName;
    if (entry_name != L"." && entry_name != L"..") names.push_back(win32::narrow(entry_name));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // Sorted by the bytes of the converted names, so upper and lower case are kept apart and the
  // order does not depend on the file system.
  std::sort(names.begin(), names.end());
  return names;
}

int ContainedTree::add_owner_write_to_dirs(const std::string& rel) {
  // The root is refused with the same error number that parent_of gives for it.
  if (split(rel).empty()) return EINVAL;
  std::string name;
  int error = 0;
  if (parent_of(rel, name, error) < 0) return error == ENOENT ? 0 : error;
  // The walk goes by path, so it relies on the directories above `rel` staying in the cache until
  // it returns.
  return add_owner_write_below(win32::widen(absolute(rel)));
}

}  // namespace velmor
