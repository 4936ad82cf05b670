/*
 * Writes gather in a buffer that goes to a C runtime descriptor when it would overflow, on flush
 * and on close. The descriptor owns the system handle it was made from, so _close releases both,
 * and the destructor closes whatever is still open.
 */
#include "engine/platform/appending_file.h"

#include <fcntl.h>
#include <io.h>

#include <cerrno>

#include "engine/platform/win32_support.h"

namespace velmor::platform {
namespace {

constexpr size_t BUFFER_SIZE = 1 << 16;

}  // namespace

std::unique_ptr<AppendingFile> AppendingFile::open(const std::string& path, int& error_number) {
  // A handle with append access alone writes at the end whatever else writes there.
  win32::Handle handle = win32::open_file(path, FILE_APPEND_DATA | SYNCHRONIZE, win32::Disposition::open_always,
                                          error_number);
  if (!handle) return nullptr;
  const int fd = win32::to_descriptor(std::move(handle), _O_WRONLY, error_number);
  if (fd < 0) return nullptr;
  return std::unique_ptr<AppendingFile>(new AppendingFile(fd));
}

AppendingFile::AppendingFile(int fd) : fd_(fd) { buffer_.reserve(BUFFER_SIZE); }

AppendingFile::~AppendingFile() { close(); }

int AppendingFile::write(std::string_view text) {
  if (fd_ < 0) return EBADF;
  if (buffer_.size() + text.size() > BUFFER_SIZE) {
    if (int error = flush()) return error;
    // The buffer is empty here, so a text of 65536 bytes or more can go out directly without
    // overtaking earlier text.
    if (text.size() >= BUFFER_SIZE) return win32::write_all(fd_, text);
  }
  buffer_.append(text);
  return 0;
}

int AppendingFile::flush() {
  if (fd_ < 0) return EBADF;
  const int error = win32::write_all(fd_, buffer_);
  // Emptied whatever the outcome: text that failed to go out is not tried again.
  buffer_.clear();
  return error;
}

int AppendingFile::close() {
  if (fd_ < 0) return 0;
  int error = flush();
  if (::_close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  return error;
}

}  // namespace velmor::platform
