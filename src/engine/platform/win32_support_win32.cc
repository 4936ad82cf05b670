/*
 * Carries Win32 work that the platform layer shares: text conversion, error translation, opening
 * files, reading and writing at offsets, and ownership checks. Paths come in as UTF-8 and are
 * widened right at the system call. Failures of file calls pass through error_number, so callers
 * see C library error numbers, either returned or in an error argument. open_file yields an owning
 * Handle, which to_descriptor can pass on to the C library; handle_of goes the other way and only
 * lends.
 */
#include "engine/platform/win32_support.h"

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>

namespace velmor::platform::win32 {

std::wstring widen(std::string_view text) {
  // The conversion call treats a length of zero as an error, so empty text never reaches it.
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

std::string error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length > 0 && buffer != nullptr ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr) LocalFree(buffer);
  // The full stop goes too, since the text is set into longer messages, as launch does.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.'))
    text.pop_back();
  if (text.empty()) return "Windows error " + std::to_string(code);
  // A few texts name what failed through an insert ("%1 is not a valid Win32
  // application"); the caller names it already, so the insert reads "the file".
  for (std::size_t at = text.find(L'%'); at != std::wstring::npos; at = text.find(L'%', at + 1))
    if (at + 1 < text.size() && text[at + 1] >= L'1' && text[at + 1] <= L'9') text.replace(at, 2, L"the file");
  return narrow(text);
}

int error_number(DWORD code) {
  // Several causes share one number, so the exact cause is lost here; codes not listed become EIO.
  // A caller that wants the system's wording must call error_text with the original code.
  switch (code) {
    case ERROR_SUCCESS: return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT: return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
    case ERROR_DIRECTORY: return ENOTDIR;
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_CANT_RESOLVE_FILENAME: return ELOOP;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_INVALID_PARAMETER: return EINVAL;
    default: return EIO;
  }
}

Handle open_file(const std::string& path, DWORD access, Disposition disposition, int& error, DWORD flags,
                 Links links) {
  // With this flag the open lands on the link itself, which the checks further down can then
  // refuse.
  if (links == Links::refuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
  const DWORD how = disposition == Disposition::open_existing ? OPEN_EXISTING
                    : disposition == Disposition::open_always ? OPEN_ALWAYS
                                                              : CREATE_NEW;
  Handle handle(CreateFileW(widen(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, how, FILE_ATTRIBUTE_NORMAL | flags, nullptr));
  if (!handle) {
    // Saved first, because entry_attributes makes a system call that can replace it.
    const DWORD code = GetLastError();
    // A directory answers "access denied"; say what it is.
    const DWORD attributes = entry_attributes(path);
    if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES) {
      if (links == Links::refuse && is_reparse_point(attributes)) {
        error = ELOOP;
        return {};
      }
      // A caller that passes FILE_FLAG_BACKUP_SEMANTICS asked for directories, so it gets the
      // translated error instead of EISDIR.
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (flags & FILE_FLAG_BACKUP_SEMANTICS) == 0) {
        error = EISDIR;
        return {};
      }
    }
    error = error_number(code);
    return {};
  }
  // These checks start from what was really opened, and each early return closes the handle
  // through its destructor.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) {
    error = error_number(GetLastError());
    return {};
  }
  // The open did not follow the link; it must not be used as a file either. Wine
  // reports a link to a directory only in the attributes of the path, not of the handle.
  if (links == Links::refuse && ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ||
                                 is_reparse_point(entry_attributes(path)))) {
    error = ELOOP;
    return {};
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (flags & FILE_FLAG_BACKUP_SEMANTICS) == 0) {
    error = EISDIR;
    return {};
  }
  error = 0;
  return handle;
}

int to_descriptor(Handle handle, int flags, int& error) {
  // The handle is taken by value, so on failure the parameter's destructor closes it. On success
  // it must be released, or the file would be closed under the descriptor.
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), flags | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    error = errno != 0 ? errno : EMFILE;
    return -1;
  }
  handle.release();  // the descriptor owns it now
  error = 0;
  return fd;
}

// The descriptor still owns this handle: do not close it or wrap it in a Handle.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

DWORD entry_attributes(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(widen(path).c_str(), GetFileExInfoStandard, &data)) return INVALID_FILE_ATTRIBUTES;
  return data.dwFileAttributes;
}

}  // namespace velmor::platform::win32

namespace velmor::platform::win32 {

int write_all(int fd, std::string_view text) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return EBADF;
  while (!text.empty()) {
    // WriteFile takes a 32-bit count, so long text goes in pieces of at most 1 GiB: 2.5 GiB takes
    // at least three writes.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, text.data(), chunk, &written, nullptr)) return error_number(GetLastError());
    // Only what was written is dropped, so a short write carries on with the rest.
    text.remove_prefix(written);
  }
  return 0;
}

namespace {

// The 64-bit offset is split in two: 0x100000005 gives Offset 5 and OffsetHigh 1.
OVERLAPPED at_offset(std::uint64_t offset) {
  OVERLAPPED overlapped{};
  overlapped.Offset = static_cast<DWORD>(offset);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

}  // namespace

long long read_at(HANDLE handle, void* data, std::size_t length, std::uint64_t offset, int& error) {
  OVERLAPPED overlapped = at_offset(offset);
  DWORD done = 0;
  // One call moves at most 1 GiB and may return less than asked, so a caller that needs it all
  // must loop.
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
  if (!ReadFile(handle, data, chunk, &done, &overlapped)) {
    const DWORD code = GetLastError();
    // Reading past the end is not a failure: it gives 0 and leaves error as it was.
    if (code == ERROR_HANDLE_EOF) return 0;
    error = error_number(code);
    return -1;
  }
  return done;
}

// As in read_at, the count can be below length, and error is set only on failure.
long long write_at(HANDLE handle, const void* data, std::size_t length, std::uint64_t offset, int& error) {
  OVERLAPPED overlapped = at_offset(offset);
  DWORD done = 0;
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 30));
  if (!WriteFile(handle, data, chunk, &done, &overlapped)) {
    error = error_number(GetLastError());
    return -1;
  }
  return done;
}

std::pair<std::string, std::string> split_last(const std::string& path) {
  const std::size_t sep = path.find_last_of("/\\");
  if (sep == std::string::npos) return {".", path};
  // "C:\name" keeps its root separator, as "/name" does.
  const bool root = sep == 0 || (sep == 2 && path[1] == ':');
  return {path.substr(0, root ? sep + 1 : sep), path.substr(sep + 1)};
}

// One of this process's token facts (TokenUser, TokenOwner), in a buffer of its own.
std::vector<unsigned char> token_fact(TOKEN_INFORMATION_CLASS which) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  win32::Handle owned(token);
  DWORD size = 0;
  // This call only asks for the size, which depends on the length of the SID.
  GetTokenInformation(token, which, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, which, buffer.data(), size, &size)) return {};
  return buffer;
}

PSID user_sid(const std::vector<unsigned char>& fact) {
  // The cast fits only a buffer filled for TokenUser, and the SID is valid only while that buffer
  // lives.
  return fact.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(fact.data())->User.Sid;
}

PSID owner_sid(const std::vector<unsigned char>& fact) {
  return fact.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(fact.data())->Owner;
}

// Whether the file or directory open as `handle` belongs to this user: its owner is the
// user, or the owner the user's token gives what it creates (an administrator's
// files belong to the Administrators group).
bool owned_by_this_user(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) != ERROR_SUCCESS)
    return false;
  const std::vector<unsigned char> user = token_fact(TokenUser);
  const std::vector<unsigned char> default_owner = token_fact(TokenOwner);
  // owner points into descriptor, so the comparison comes before LocalFree. A token fact that
  // could not be read gives a null SID and matches nothing.
  const bool ours = owner != nullptr && ((user_sid(user) != nullptr && EqualSid(owner, user_sid(user))) ||
                                         (owner_sid(default_owner) != nullptr &&
                                          EqualSid(owner, owner_sid(default_owner))));
  LocalFree(descriptor);
  return ours;
}

}  // namespace velmor::platform::win32
