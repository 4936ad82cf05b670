/*
 * Opens a file, records its size and identity from the open descriptor, and reads with pread,
 * which takes its own offset. Each object owns its descriptor and closes it on destruction.
 */
#include "engine/platform/positioned_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace velmor::platform {

std::optional<PositionedFile> PositionedFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info {};
  // fstat asks about the opened descriptor, so the facts belong to this file even if the path is
  // replaced meanwhile.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  PositionedFile file(fd, static_cast<std::uint64_t>(info.st_size));
  file.identity_ = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  return file;
}

PositionedFile::~PositionedFile() {
  if (fd_ >= 0) ::close(fd_);
}

PositionedFile::PositionedFile(PositionedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), identity_(other.identity_) {}

bool PositionedFile::read_exactly(char* data, std::size_t length, std::uint64_t offset) const {
  while (length > 0) {
    const ssize_t n = pread(fd_, data, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // 0 means the file ended early; `data` may already be partly filled.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace velmor::platform
