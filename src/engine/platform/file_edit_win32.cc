/*
 * Reads a user's file and replaces its content by way of a temporary file in the same directory.
 * The new content is written, flushed and closed before it is swapped in, so a failure while
 * writing leaves the old file as it was. Every problem comes back as text built from the last
 * error, or from the error number open_file sets for links and directories.
 */
#include "engine/platform/file_edit.h"

#include "engine/platform/win32_support.h"

namespace velmor::platform {
namespace {

std::string system_error(const std::string& what, const std::string& path, DWORD code) {
  return "cannot " + what + " " + path + ": " + win32::error_text(code);
}

}  // namespace

std::optional<std::string> refuse_link(const std::string& path) {
  const DWORD attributes = win32::entry_attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return system_error("open", path, GetLastError());
  if (win32::is_reparse_point(attributes)) return path + " is a link; it is not followed";
  return std::nullopt;
}

std::optional<std::string> read_regular_file(const std::string& path, std::string& text) {
  int error = 0;
  win32::Handle file = win32::open_file(path, GENERIC_READ, win32::Disposition::open_existing, error);
  if (!file) {
    if (error == ELOOP) return path + " is a link; it is not followed";
    if (error == EISDIR) return path + " is not a regular file";
    return system_error("open", path, GetLastError());
  }
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return path + " is not a regular file";
  char buffer[65536];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return system_error("read", path, GetLastError());
    // A successful read of zero bytes is the end of the file.
    if (got == 0) return std::nullopt;
    // The content is added to what `text` already holds, and a later read error leaves the part
    // read so far in it.
    text.append(buffer, got);
  }
}

std::optional<std::string> replace_keeping_attributes(const std::string& path, const std::string& temp_name,
                                                      std::string_view content) {
  const std::string dir = win32::split_last(path).first;
  // A directory such as "C:\" already ends in a separator and gets no second one.
  const std::string temp = dir + (dir.ends_with('\\') || dir.ends_with('/') ? "" : "\\") + temp_name;
  const std::wstring wide_temp = win32::widen(temp);
  // An entry left by an interrupted run is removed itself (a link is not followed).
  if (!DeleteFileW(wide_temp.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
    return system_error("remove", temp, GetLastError());
  int error = 0;
  win32::Handle target = win32::open_file(temp, GENERIC_WRITE | DELETE, win32::Disposition::create_new, error);
  if (!target) return system_error("create", temp, GetLastError());
  auto give_up = [&](const std::string& what, const std::string& name) {
    // Saved first, as closing and deleting may change the last error. The handle is closed before
    // the deletion because an open file may refuse it or linger until its last handle is gone.
    const DWORD code = GetLastError();
    target.reset();
    DeleteFileW(wide_temp.c_str());
    return system_error(what, name, code);
  };
  while (!content.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(content.size(), 1u << 30));
    if (!WriteFile(target.get(), content.data(), chunk, &written, nullptr)) return give_up("write", temp);
    content.remove_prefix(written);
  }
  // Flushed before the swap, so that `path` does not come to name content that a power cut could
  // still lose.
  if (!FlushFileBuffers(target.get())) return give_up("flush", temp);
  // ReplaceFileW opens the new file itself, which our own write handle could prevent.
  target.reset();
  // ReplaceFileW gives the new file the old one's owner, access rules and attributes.
  if (!ReplaceFileW(win32::widen(path).c_str(), wide_temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                    nullptr, nullptr))
    return give_up("replace " + path + " with", temp);
  return std::nullopt;
}

}  // namespace velmor::platform
