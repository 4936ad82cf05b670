/*
 * Works on download files through Win32 handles held in C descriptors, and prepares the directory
 * they go into. open_download_file makes the descriptor that resume_download_at, write_download
 * and close_download_file then take. Those three answer an error number, 0 on success, while the
 * functions given a path throw DownloadFileError. Failures are told apart by the thread's last
 * error, which has to be read before another system call can change it.
 */
#include "engine/platform/download_file.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/platform/win32_support.h"

namespace velmor::platform {

namespace {

[[noreturn]] void fail(const std::string& what, const std::string& path, DWORD code) {
  throw DownloadFileError(what + " " + path + ": " + win32::error_text(code));
}

[[noreturn]] void refuse_entry(const std::string& path, DWORD attributes) {
  if (win32::is_reparse_point(attributes))
    throw DownloadFileError(path + " is a link; a download is never written through a link");
  throw DownloadFileError(path + " is not a regular file");
}

// A directory that only this user and the system can enter, inherited by what is made
// in it: the Windows form of mode 0700.
bool create_private_directory(const std::string& path) {
  const std::vector<unsigned char> user = win32::token_fact(TokenUser);
  wchar_t* sid_text = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (win32::user_sid(user) != nullptr && ConvertSidToStringSidW(win32::user_sid(user), &sid_text)) {
    // P keeps out entries inherited from the parent directory. Both entries grant full access
    // (FA), one to the user's SID and one to the system account (SY), and OICI passes them on to
    // files and subdirectories.
    const std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid_text) + L")(A;OICI;FA;;;SY)";
    LocalFree(sid_text);
    ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr);
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  const BOOL created = CreateDirectoryW(win32::widen(path).c_str(), descriptor != nullptr ? &attributes : nullptr);
  // LocalFree may change the last error, so the code is saved and put back:
  // prepare_download_directory reads it to tell an existing directory from a real failure.
  const DWORD code = GetLastError();
  if (descriptor != nullptr) LocalFree(descriptor);
  SetLastError(code);
  return created != 0;
}

}  // namespace

std::optional<std::uint64_t> existing_download_size(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // The attributes are those of the entry itself: a link is not followed.
  if (!GetFileAttributesExW(win32::widen(path).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    // A missing parent directory also means that there is no download yet.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return std::nullopt;
    fail("cannot look at", path, code);
  }
  if (win32::is_reparse_point(data.dwFileAttributes) || (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
    refuse_entry(path, data.dwFileAttributes);
  // Widened before the shift, as a 32-bit value cannot be shifted by 32. High 1 and low 5 give
  // 4294967301.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

int open_download_file(const std::string& path, DownloadOpen how) {
  int error = 0;
  win32::Handle handle = win32::open_file(path, GENERIC_WRITE, win32::Disposition::open_always, error);
  if (!handle) {
    // The attributes are fetched again only to choose between the two texts of refuse_entry.
    if (error == ELOOP || error == EISDIR) refuse_entry(path, win32::entry_attributes(path));
    fail("cannot open", path, GetLastError());
  }
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) refuse_entry(path, 0);
  if (how == DownloadOpen::replace) {
    // The zeroed structure sets the end of the file at byte 0. Without replace the old content
    // stays, for resume_download_at to cut.
    FILE_END_OF_FILE_INFO end{};
    if (!SetFileInformationByHandle(handle.get(), FileEndOfFileInfo, &end, sizeof end))
      fail("cannot empty", path, GetLastError());
  }
  // The handle moves into the descriptor, so from here on closing the descriptor is what releases
  // it. The error is a C error number here, hence strerror and not error_text.
  const int fd = win32::to_descriptor(std::move(handle), _O_WRONLY, error);
  if (fd < 0) throw DownloadFileError("cannot open " + path + ": " + std::strerror(error));
  return fd;
}

int resume_download_at(int fd, std::uint64_t offset) {
  const HANDLE handle = win32::handle_of(fd);
  LARGE_INTEGER position{};
  position.QuadPart = static_cast<LONGLONG>(offset);
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile = position;
  // Setting the end does not move the write position, so both are set. With 1000 bytes on disk and
  // offset 600, the last 400 are dropped and the next write lands at byte 600.
  if (!SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end) ||
      !SetFilePointerEx(handle, position, nullptr, FILE_BEGIN))
    return win32::error_number(GetLastError());
  return 0;
}

// On failure `written` still tells how many bytes went out before the failing call.
int write_download(int fd, const char* data, std::size_t size, std::size_t& written) {
  written = 0;
  const HANDLE handle = win32::handle_of(fd);
  while (written < size) {
    DWORD n = 0;
    // WriteFile counts in 32 bits, so a larger block goes out in pieces of at most 1 GiB: 2.5 GiB
    // takes at least three calls.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size - written, 1u << 30));
    if (!WriteFile(handle, data + written, chunk, &n, nullptr)) return win32::error_number(GetLastError());
    written += n;
  }
  return 0;
}

int close_download_file(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

void discard_download_file(const std::string& path) {
  // Without this test the open would create an empty file where there was none. A file that exists
  // is emptied, not deleted.
  if (!existing_download_size(path)) return;
  ::_close(open_download_file(path, DownloadOpen::replace));
}

void prepare_download_directory(const std::string& dir) {
  std::string path = dir;
  // "C:\" keeps its separator, since "C:" alone means the current directory of that drive.
  while (path.size() > 1 && (path.back() == '\\' || path.back() == '/') &&
         !(path.size() == 3 && path[1] == ':'))
    path.pop_back();
  // Create the missing components, outermost first, each only for this user. The
  // first separator after a drive ("C:\") or a share ("\\server\share\") is not a
  // directory of its own.
  std::size_t start = 0;
  if (path.starts_with("\\\\") || path.starts_with("//")) {
    start = path.find_first_of("/\\", 2);
    // In "\\server\share\a" the search from 2 finds the separator at 8, and this one finds the one
    // at 14, where creation starts. With nothing after the share the result is npos and the loop
    // does not run.
    start = start == std::string::npos ? path.size() : path.find_first_of("/\\", start + 1);
  } else if (path.size() >= 2 && path[1] == ':') {
    start = 2;
  }
  for (std::size_t sep = start; sep != std::string::npos && sep < path.size();) {
    // Each part is the whole path up to the next separator: "C:\a\b" starts at 2 and gives "C:\a",
    // then "C:\a\b".
    const std::size_t next = path.find_first_of("/\\", sep + 1);
    const std::string part = path.substr(0, next == std::string::npos ? path.size() : next);
    sep = next;
    // A doubled separator gives a part that ends in one, such as "C:\a\", which names a directory
    // already handled.
    if (part.empty() || part.ends_with("\\") || part.ends_with("/") || part.ends_with(":")) continue;
    if (!create_private_directory(part) && GetLastError() != ERROR_ALREADY_EXISTS)
      fail("cannot create", part, GetLastError());
  }
  const DWORD attributes = win32::entry_attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) fail("cannot look at", path, GetLastError());
  if (win32::is_reparse_point(attributes))
    throw DownloadFileError("the download directory " + path + " is a link; it must be a directory of its own");
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
    throw DownloadFileError("the download directory " + path + " is not a directory");
  int error = 0;
  // READ_CONTROL is enough to read the owner, and a directory can only be opened with
  // FILE_FLAG_BACKUP_SEMANTICS.
  win32::Handle handle = win32::open_file(path, READ_CONTROL, win32::Disposition::open_existing, error,
                                          FILE_FLAG_BACKUP_SEMANTICS);
  if (!handle) fail("cannot look at", path, GetLastError());
  if (!win32::owned_by_this_user(handle.get()))
    throw DownloadFileError("the download directory " + path +
                            " belongs to another user; files planted there could replace the downloads");
}

// Windows has no file-size signal: a write beyond a limit fails and is reported.
void ignore_file_size_signal() {}

}  // namespace velmor::platform
