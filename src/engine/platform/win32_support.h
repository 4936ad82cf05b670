#pragma once

// Helpers shared by the Windows implementations of the platform layer; included only
// by the "_win32" files. The engine speaks UTF-8; every Win32 call takes UTF-16.

#include <windows.h>

#include <cstdint>
#include <vector>
#include <string>
#include <utility>
#include <string_view>

namespace velmor::platform::win32 {

// UTF-8 to UTF-16 and back. Invalid sequences become replacement characters.
std::wstring widen(std::string_view text);
std::string narrow(std::wstring_view text);

// The system's text for a Win32 error code, without the trailing line break; an
// insert such as "%1" reads "the file".
std::string error_text(DWORD code);

// The C library's error number closest to a Win32 error code (ENOENT for a missing
// file, EEXIST, EACCES, ENOSPC, ELOOP for a reparse point that was refused, ...), so
// that callers written for error numbers keep working.
int error_number(DWORD code);

// Owns a kernel handle; closes it once.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.release();
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = nullptr;
    return h;
  }
  void reset(HANDLE handle = nullptr) {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = handle == INVALID_HANDLE_VALUE ? nullptr : handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

// How open_file treats an existing entry at the path.
enum class Disposition {
  open_existing,  // fail when missing
  open_always,    // create when missing
  create_new,     // fail when anything is there
};

// Whether an open follows a reparse point at the path or acts on the entry itself.
enum class Links { refuse, follow };

// Opens a file with CreateFileW without following a reparse point (a symbolic link or
// junction): the entry at the path itself is opened, and one that turns out to be a
// reparse point, or a directory, is refused with ELOOP or EISDIR. The handle is not
// inherited by child programs and lets other programs read, write and delete. An
// invalid handle with `error` (an error number) set on failure.
// With Links::follow a link is followed as usual.
Handle open_file(const std::string& path, DWORD access, Disposition disposition, int& error,
                 DWORD flags = 0, Links links = Links::refuse);

// Writes the whole text to a C library descriptor; 0 or the error number.
int write_all(int fd, std::string_view text);

// Reads or writes at an offset without a shared file position; the count done, or -1
// with `error` set.
long long read_at(HANDLE handle, void* data, std::size_t length, std::uint64_t offset, int& error);
long long write_at(HANDLE handle, const void* data, std::size_t length, std::uint64_t offset, int& error);

// Splits a path at its last separator (slash or backslash): the directory ("." when
// there is none) and the name.
std::pair<std::string, std::string> split_last(const std::string& path);

// Hands a handle over to the C library, giving a descriptor that read, write and close
// work on (binary mode). -1 with `error` set when that fails; the handle is then closed.
int to_descriptor(Handle handle, int flags, int& error);

// The handle behind a C library descriptor; INVALID_HANDLE_VALUE when there is none.
HANDLE handle_of(int fd);

// Attributes of the entry at `path` itself (a reparse point is not followed);
// INVALID_FILE_ATTRIBUTES when it cannot be examined.
DWORD entry_attributes(const std::string& path);

inline bool is_reparse_point(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// One of this process's token facts (TokenUser, TokenOwner), in a buffer of its
// own; empty when it cannot be read. user_sid and owner_sid point into it.
std::vector<unsigned char> token_fact(TOKEN_INFORMATION_CLASS which);
PSID user_sid(const std::vector<unsigned char>& fact);
PSID owner_sid(const std::vector<unsigned char>& fact);

// Whether the file or directory open as `handle` (with READ_CONTROL) belongs to
// this user: its owner is the user, or the owner the user's token gives what it
// creates (an administrator's files belong to the Administrators group).
bool owned_by_this_user(HANDLE handle);

}  // namespace velmor::platform::win32
