/*
 * Brings a destination directory up to date with a source tree, copying only files whose size or
 * last write time differ. The walk over the source drives the work: each file has its directories
 * made and checked, is compared with what is already at the target, and is copied through a
 * temporary file if it differs. The copy gets the source's write time, and the next run's
 * comparison depends on that. Files found only in the destination are left alone.
 */
#include "engine/platform/tree_copy.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <vector>

#include <fmt/format.h>

#include "engine/platform/file_tree.h"
#include "engine/platform/win32_support.h"

namespace velmor::platform {
namespace {

constexpr DWORD CHUNK = 64 * 1024;
constexpr const char* NOT_A_DIRECTORY = "it is a link or not a directory";

std::string reason(int error) { return std::strerror(error); }

// What a directory entry is, looked at without following a reparse point.
struct EntryFacts {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  std::uint64_t size = 0;
  FILETIME written{};
};

EntryFacts facts_of(const std::string& path) {
  EntryFacts facts;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(win32::widen(path).c_str(), GetFileExInfoStandard, &data)) return facts;
  facts.attributes = data.dwFileAttributes;
  facts.size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  facts.written = data.ftLastWriteTime;
  return facts;
}

bool is_plain_directory(DWORD attributes) {
  // An invalid value has every bit set, so it would pass the directory test, and is_reparse_point
  // answers false for it; it has to be ruled out first.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         !win32::is_reparse_point(attributes);
}

// Creates the directory `path` when missing; 0, or ENOTDIR when something other
// than a plain directory (a junction, a link, a file) is there, or the error number.
int ensure_directory(const std::string& path) {
  if (!CreateDirectoryW(win32::widen(path).c_str(), nullptr)) {
    const DWORD code = GetLastError();
    if (code != ERROR_ALREADY_EXISTS) return win32::error_number(code);
  }
  return is_plain_directory(win32::entry_attributes(path)) ? 0 : ENOTDIR;
}

// Copies `from` (already open) to a new file beside `path` and renames it into
// place. 0 or the error number; nothing is left behind on a failure.
int copy_into_place(HANDLE from, const FILETIME& written, const std::string& path) {
  // The temporary file sits in the target's own directory, so the final rename stays on one
  // volume; MoveFileExW is not told to copy across volumes.
  const auto [dir, name] = win32::split_last(path);
  std::random_device random;
  std::string temp;
  win32::Handle out;
  int error = 0;
  // Only a name that is already taken is worth another random number; any other error ends at
  // once. For C:\app\data.bin, process 4120 and the number 0xbeef the name is
  // C:\app\.data.bin.new-4120-0000beef.
  for (int attempt = 0; attempt < 16 && !out; ++attempt) {
    temp = fmt::format("{}\\.{}.new-{}-{:08x}", dir, name, GetCurrentProcessId(), random());
    out = win32::open_file(temp, GENERIC_WRITE | DELETE, win32::Disposition::create_new, error);
    if (!out && error != EEXIST) return error;
  }
  if (!out) return EEXIST;
  // The code arrives as an argument, so GetLastError has been read before the calls here can
  // change it. Marking the file for deletion needs the DELETE access asked for at the open.
  auto fail = [&](DWORD code) {
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(out.get(), FileDispositionInfo, &remove, sizeof remove);
    out.reset();
    return win32::error_number(code);
  };
  std::vector<char> buffer(CHUNK);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(from, buffer.data(), CHUNK, &got, nullptr)) return fail(GetLastError());
    if (got == 0) break;
    DWORD done = 0;
    while (done < got) {
      DWORD put = 0;
      if (!WriteFile(out.get(), buffer.data() + done, got - done, &put, nullptr)) return fail(GetLastError());
      done += put;
    }
  }
  // Set after the last write, which would otherwise move the time on; same_file needs it equal to
  // the source's.
  if (!SetFileTime(out.get(), nullptr, nullptr, &written)) return fail(GetLastError());
  // The data is flushed to disk before the rename gives it the final name.
  if (!FlushFileBuffers(out.get())) return fail(GetLastError());
  out.reset();
  if (!MoveFileExW(win32::widen(temp).c_str(), win32::widen(path).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // The handle is closed by now, so the file is removed by name; the code is saved first because
    // DeleteFileW can replace it.
    const DWORD code = GetLastError();
    DeleteFileW(win32::widen(temp).c_str());
    return win32::error_number(code);
  }
  return 0;
}

bool same_file(const std::string& path, const BY_HANDLE_FILE_INFORMATION& source) {
  const EntryFacts there = facts_of(path);
  if (there.attributes == INVALID_FILE_ATTRIBUTES ||
      (there.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
    return false;
  const std::uint64_t size = (static_cast<std::uint64_t>(source.nFileSizeHigh) << 32) | source.nFileSizeLow;
  return there.size == size && CompareFileTime(&there.written, &source.ftLastWriteTime) == 0;
}

}  // namespace

TreeCopyOutcome update_tree_copy(const std::string& source, const std::string& destination,
                                 const std::function<bool(const std::string& rel)>& skip) {
  TreeCopyOutcome outcome;
  // The directories above the copy are the caller's (the installation directory).
  std::error_code parents_error;
  // An error here is not reported by itself: if a parent is still missing, ensure_directory fails
  // next and names the destination.
  std::filesystem::create_directories(std::filesystem::path(win32::widen(destination)).parent_path(), parents_error);
  if (const int error = ensure_directory(destination); error != 0) {
    outcome.failures.push_back(
        fmt::format("{}: {}", destination, error == ENOTDIR ? NOT_A_DIRECTORY : reason(error)));
    return outcome;
  }

  std::string prefix = source;
  while (prefix.size() > 1 && (prefix.back() == '/' || prefix.back() == '\\')) prefix.pop_back();
  prefix += '/';
  int walk_error = 0;
  const bool walked = walk_tree(
      source,
      [&](const TreeEntry& entry) {
        // Directories are made only for files that need them, so an empty one is not copied. Each
        // path out of this callback returns true, failures included.
        if (entry.kind != TreeEntryKind::file || entry.path->size() <= prefix.size()) {
          if (entry.kind == TreeEntryKind::unexaminable || entry.kind == TreeEntryKind::unreadable_directory)
            outcome.failures.push_back(fmt::format("{}: {}", *entry.path, reason(entry.error_number)));
          return true;
        }
        std::string rel = entry.path->substr(prefix.size());
        for (char& c : rel)
          if (c == '\\') c = '/';
        // Asked before any directory is made, with forward slashes whatever the walk gave.
        if (skip && skip(rel)) return true;

        // The directories on the way, each checked not to be a junction or a link
        // before anything is written below it.
        std::string dir = destination;
        std::size_t start = 0;
        // For a/b/c.txt this makes and checks \a and then \a\b under the destination, leaving
        // start at 4 so that c.txt remains as the name.
        for (std::size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', start)) {
          dir += '\\' + rel.substr(start, slash - start);
          if (const int error = ensure_directory(dir); error != 0) {
            outcome.failures.push_back(fmt::format("{}: {}", destination + "/" + rel.substr(0, slash),
                                                   error == ENOTDIR ? NOT_A_DIRECTORY : reason(error)));
            return true;
          }
          start = slash + 1;
        }
        const std::string target = dir + '\\' + rel.substr(start);
        const std::string shown = destination + "/" + rel;

        int error = 0;
        // Links are followed here, unlike in the destination. The size and time compared below
        // come from this same handle, not from a second look at the path.
        const win32::Handle from =
            win32::open_file(*entry.path, GENERIC_READ, win32::Disposition::open_existing, error, 0, win32::Links::follow);
        BY_HANDLE_FILE_INFORMATION facts{};
        if (!from) {
          outcome.failures.push_back(fmt::format("{}: {}", *entry.path, reason(error)));
          return true;
        }
        if (!GetFileInformationByHandle(from.get(), &facts)) {
          outcome.failures.push_back(fmt::format("{}: {}", *entry.path, win32::error_text(GetLastError())));
          return true;
        }
        if (GetFileType(from.get()) != FILE_TYPE_DISK) return true;  // a device or a pipe is no file of an installer
        if (same_file(target, facts)) {
          ++outcome.unchanged;
          return true;
        }
        if (const int copy_error = copy_into_place(from.get(), facts.ftLastWriteTime, target); copy_error != 0) {
          outcome.failures.push_back(fmt::format("{}: {}", shown, reason(copy_error)));
          return true;
        }
        ++outcome.copied;
        return true;
      },
      walk_error);
  if (!walked) outcome.failures.push_back(fmt::format("{}: {}", source, reason(walk_error)));
  return outcome;
}

}  // namespace velmor::platform
