/*
 * Writes go to an in-memory buffer and from there to the descriptor through write_all, which
 * repeats the system call until the whole piece is out. The destructor calls close, which calls
 * flush, so an error at that point is lost unless the caller closes first.
 */
#include "engine/platform/appending_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmor::platform {
namespace {

constexpr size_t BUFFER_SIZE = 1 << 16;

int write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    text.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

}  // namespace

std::unique_ptr<AppendingFile> AppendingFile::open(const std::string& path, int& error_number) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error_number = errno;
    return nullptr;
  }
  error_number = 0;
  return std::unique_ptr<AppendingFile>(new AppendingFile(fd));
}

AppendingFile::AppendingFile(int fd) : fd_(fd) { buffer_.reserve(BUFFER_SIZE); }

AppendingFile::~AppendingFile() { close(); }

int AppendingFile::write(std::string_view text) {
  if (fd_ < 0) return EBADF;
  // With 65000 bytes waiting, a text of 1000 would pass 65536, so the buffer goes out first and
  // keeps the order of the output.
  if (buffer_.size() + text.size() > BUFFER_SIZE) {
    if (int error = flush()) return error;
    if (text.size() >= BUFFER_SIZE) return write_all(fd_, text);
  }
  buffer_.append(text);
  return 0;
}

int AppendingFile::flush() {
  if (fd_ < 0) return EBADF;
  const int error = write_all(fd_, buffer_);
  // Cleared on failure too, so a later flush never repeats a part already written.
  buffer_.clear();
  return error;
}

int AppendingFile::close() {
  if (fd_ < 0) return 0;
  int error = flush();
  if (::close(fd_) != 0 && error == 0 && errno != EINTR) error = errno;
  fd_ = -1;
  return error;
}

}  // namespace velmor::platform
