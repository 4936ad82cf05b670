/*
 * Implements offset-based file access and the path operations on Win32. Files are opened as
 * handles and turned into C runtime descriptors, which the object owns and closes; each later
 * operation gets the handle back from the descriptor. Win32 error codes are translated to
 * errno-style numbers before they are returned, which create_temporary relies on when it looks for
 * EEXIST.
 */
#include "engine/platform/random_access_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "engine/platform/win32_support.h"

namespace velmor::platform {

std::unique_ptr<RandomAccessFile> RandomAccessFile::open(const std::string& path, Access access,
                                                         int& error_number) {
  const bool writing = access == Access::read_write;
  win32::Handle handle = win32::open_file(path, GENERIC_READ | (writing ? GENERIC_WRITE : 0),
                                          win32::Disposition::open_existing, error_number);
  if (!handle) return nullptr;
  // The handle is moved into the conversion, so from here on the descriptor is what has to be
  // closed, with _close and not CloseHandle.
  const int fd = win32::to_descriptor(std::move(handle), writing ? _O_RDWR : _O_RDONLY, error_number);
  if (fd < 0) return nullptr;
  return std::unique_ptr<RandomAccessFile>(new RandomAccessFile(fd, path));
}

std::unique_ptr<RandomAccessFile> RandomAccessFile::create_temporary(const std::string& dir,
                                                                     const std::string& prefix,
                                                                     int& error_number) {
  std::string base = dir.empty() ? "." : dir;
  // Both separators are accepted at the end: "C:/tmp/" stays as it is, "C:\tmp" gains a backslash,
  // and an empty `dir` becomes ".\".
  if (base.back() != '/' && base.back() != '\\') base.push_back('\\');
  std::random_device random;
  for (int attempt = 0; attempt < 64; ++attempt) {
    // The mask keeps 24 bits, which fill exactly six hex digits: 0x2a becomes "00002a".
    const std::string name = fmt::format("{}{}{:06x}", base, prefix, random() & 0xffffff);
    // CREATE_NEW never reuses an existing file or link.
    win32::Handle handle = win32::open_file(name, GENERIC_READ | GENERIC_WRITE, win32::Disposition::create_new,
                                            error_number);
    if (!handle) {
      // A name already taken is worth another random try. Other errors, such as a missing
      // directory, would repeat, so they end the search at once.
      if (error_number == EEXIST) continue;
      return nullptr;
    }
    const int fd = win32::to_descriptor(std::move(handle), _O_RDWR, error_number);
    if (fd < 0) return nullptr;
    return std::unique_ptr<RandomAccessFile>(new RandomAccessFile(fd, name));
  }
  error_number = EEXIST;
  return nullptr;
}

RandomAccessFile::~RandomAccessFile() {
  if (fd_ >= 0) ::_close(fd_);
}

std::int64_t RandomAccessFile::read_at(void* data, std::uint64_t length, std::uint64_t offset,
                                       int& error_number) {
  return win32::read_at(win32::handle_of(fd_), data, length, offset, error_number);
}

// Repeats until each byte is written, moving pointer and offset on by the count taken. After a
// failure the bytes of earlier rounds remain in the file.
int RandomAccessFile::write_at(const void* data, std::uint64_t length, std::uint64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    int error = 0;
    const long long n = win32::write_at(win32::handle_of(fd_), bytes, length, offset, error);
    if (n < 0) return error;
    bytes += n;
    length -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

std::int64_t RandomAccessFile::size(int& error_number) const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(win32::handle_of(fd_), &size)) {
    error_number = win32::error_number(GetLastError());
    return -1;
  }
  return size.QuadPart;
}

// Sets the end of file directly from `length`, without moving the file pointer as SetEndOfFile
// would require.
int RandomAccessFile::truncate(std::uint64_t length) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
  return SetFileInformationByHandle(win32::handle_of(fd_), FileEndOfFileInfo, &end, sizeof end)
             ? 0
             : win32::error_number(GetLastError());
}

int RandomAccessFile::sync() {
  return FlushFileBuffers(win32::handle_of(fd_)) ? 0 : win32::error_number(GetLastError());
}

std::FILE* open_stream_for_reading(const std::string& path, int& error_number) {
  win32::Handle handle = win32::open_file(path, GENERIC_READ, win32::Disposition::open_existing, error_number);
  if (!handle) return nullptr;
  const int fd = win32::to_descriptor(std::move(handle), _O_RDONLY, error_number);
  if (fd < 0) return nullptr;
  std::FILE* stream = ::_fdopen(fd, "rb");
  if (stream == nullptr) {
    // errno is saved before _close can change it. On success the stream owns the descriptor, and
    // fclose closes both.
    error_number = errno;
    ::_close(fd);
    return nullptr;
  }
  error_number = 0;
  return stream;
}

// MOVEFILE_COPY_ALLOWED is not given, so a move to another volume fails instead of turning into a
// copy.
int rename_without_replacing(const std::string& from, const std::string& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails when `to` exists.
  return MoveFileExW(win32::widen(from).c_str(), win32::widen(to).c_str(), MOVEFILE_WRITE_THROUGH)
             ? 0
             : win32::error_number(GetLastError());
}

int rename_replacing(const std::string& from, const std::string& to) {
  return MoveFileExW(win32::widen(from).c_str(), win32::widen(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : win32::error_number(GetLastError());
}

int remove_file(const std::string& path) {
  const std::wstring wide = win32::widen(path);
  if (DeleteFileW(wide.c_str())) return 0;
  // The code is taken before the attributes are queried, since that query may replace the thread's
  // last error.
  DWORD code = GetLastError();
  // A read-only file is removed as on Linux, where only the directory's rights count.
  const DWORD attributes = win32::entry_attributes(path);
  // The retry is for an existing read-only file. A directory is also refused with access denied,
  // but clearing its attribute would not let DeleteFileW remove it.
  if (code == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    SetFileAttributesW(wide.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    if (DeleteFileW(wide.c_str())) return 0;
    // The second failure is the one reported, as the read-only attribute no longer explains it.
    code = GetLastError();
  }
  return win32::error_number(code);
}

bool is_writable_directory(const std::string& path) {
  // Opening the directory asking for the right to add files performs the system's
  // own access check.
  int error = 0;
  // Windows opens a directory handle only with FILE_FLAG_BACKUP_SEMANTICS. On a plain file the bit
  // of FILE_ADD_FILE means the right to write data, so the open alone could succeed there; the
  // attribute test then rules the file out. The temporary handle closes at the end of the
  // expression.
  return static_cast<bool>(win32::open_file(path, FILE_ADD_FILE, win32::Disposition::open_existing, error,
                                            FILE_FLAG_BACKUP_SEMANTICS, win32::Links::follow)) &&
         (win32::entry_attributes(path) & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace velmor::platform
