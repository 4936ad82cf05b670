/*
 * Implements offset-based file access and a few path operations with POSIX calls. Both ways of
 * making a RandomAccessFile hand it an open descriptor that its destructor closes, and reads and
 * writes pass their offset to the kernel, so no shared file position is involved. Failures come
 * back as errno values, either as the result or through `error_number`.
 */
#include "engine/platform/random_access_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace velmor::platform {

std::unique_ptr<RandomAccessFile> RandomAccessFile::open(const std::string& path, Access access,
                                                         int& error_number) {
  // O_NOFOLLOW checks the last path component alone: a link there fails the open, while links
  // among the parent directories are still followed. O_CLOEXEC keeps the descriptor out of
  // programs started later.
  const int flags = (access == Access::read_write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC;
  int fd;
  do {
    fd = ::open(path.c_str(), flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_number = errno;
    return nullptr;
  }
  error_number = 0;
  return std::unique_ptr<RandomAccessFile>(new RandomAccessFile(fd, path));
}

std::unique_ptr<RandomAccessFile> RandomAccessFile::create_temporary(const std::string& dir,
                                                                     const std::string& prefix,
                                                                     int& error_number) {
  // The template "<dir>/<prefix>XXXXXX" in one construction: no assignment of a
  // literal over the copied text, which g++ 12 at -O2 reads as an overlapping copy.
  const std::string_view base = dir.empty() ? std::string_view(".") : std::string_view(dir);
  // `base` is never empty here, so back() is valid. An empty `dir` with prefix "a" gives
  // "./aXXXXXX", and "/tmp/" gets no second slash.
  const std::string_view separator = base.back() == '/' ? "" : "/";
  std::string name;
  name.reserve(base.size() + separator.size() + prefix.size() + 6);
  name.append(base).append(separator).append(prefix).append("XXXXXX");
  // mkostemp creates with O_EXCL, so neither an existing file nor a link is reused.
  const int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    error_number = errno;
    return nullptr;
  }
  error_number = 0;
  // mkostemp has overwritten the six X characters in place, so `name` is now the path of the real
  // file.
  return std::unique_ptr<RandomAccessFile>(new RandomAccessFile(fd, name));
}

RandomAccessFile::~RandomAccessFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t RandomAccessFile::read_at(void* data, std::uint64_t length, std::uint64_t offset,
                                       int& error_number) {
  while (true) {
    const ssize_t n = ::pread(fd_, data, length, static_cast<off_t>(offset));
    // A short count goes to the caller as it is; only an interrupted call is repeated.
    if (n >= 0) return n;
    if (errno != EINTR) {
      error_number = errno;
      return -1;
    }
  }
}

// Loops because pwrite may take fewer bytes than offered. When a later round fails, the bytes of
// earlier rounds stay in the file.
int RandomAccessFile::write_at(const void* data, std::uint64_t length, std::uint64_t offset) {
  const char* bytes = static_cast<const char*>(data);
  while (length > 0) {
    const ssize_t n = ::pwrite(fd_, bytes, length, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes += n;
    length -= static_cast<std::uint64_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return 0;
}

std::int64_t RandomAccessFile::size(int& error_number) const {
  struct stat st;
  if (::fstat(fd_, &st) != 0) {
    error_number = errno;
    return -1;
  }
  return st.st_size;
}

int RandomAccessFile::truncate(std::uint64_t length) {
  return ::ftruncate(fd_, static_cast<off_t>(length)) == 0 ? 0 : errno;
}

// EINVAL counts as success: fsync gives it for descriptors that do not support syncing.
int RandomAccessFile::sync() { return ::fsync(fd_) == 0 || errno == EINVAL ? 0 : errno; }

std::FILE* open_stream_for_reading(const std::string& path, int& error_number) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_number = errno;
    return nullptr;
  }
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    // The descriptor still belongs to this function when fdopen fails, and errno is saved first
    // because close may change it.
    error_number = errno;
    ::close(fd);
    return nullptr;
  }
  error_number = 0;
  return stream;
}

int rename_without_replacing(const std::string& from, const std::string& to) {
  // The kernel tests for `to` and renames in one step, so no other process can create `to` in
  // between.
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0 ? 0
                                                                                          : errno;
}

int rename_replacing(const std::string& from, const std::string& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int remove_file(const std::string& path) { return ::unlink(path.c_str()) == 0 ? 0 : errno; }

bool is_writable_directory(const std::string& path) {
  struct stat st;
  // Creating an entry needs both write and search permission on the directory. stat follows links,
  // so a link to a directory qualifies.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(path.c_str(), W_OK | X_OK) == 0;
}

}  // namespace velmor::platform
