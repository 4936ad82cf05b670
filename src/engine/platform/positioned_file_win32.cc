/*
 * Opens a file by path for reading, following links, and serves reads at offsets the caller names.
 * open() takes the size and identity from the opened handle itself, then trades it for a C runtime
 * descriptor, which the object owns until its destructor closes it.
 */
#include "engine/platform/positioned_file.h"

#include <fcntl.h>
#include <io.h>

#include <utility>

#include "engine/platform/win32_support.h"

namespace velmor::platform {

std::optional<PositionedFile> PositionedFile::open(const std::string& path) {
  int error = 0;
  win32::Handle handle = win32::open_file(path, GENERIC_READ, win32::Disposition::open_existing, error, 0,
                                          win32::Links::follow);
  if (!handle) return std::nullopt;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return std::nullopt;
  const int fd = win32::to_descriptor(std::move(handle), _O_RDONLY, error);
  if (fd < 0) return std::nullopt;
  // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301.
  PositionedFile file(fd, (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
  file.identity_ = {info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return file;
}

PositionedFile::~PositionedFile() {
  if (fd_ >= 0) ::_close(fd_);
}

// The source keeps -1, so its destructor closes nothing.
PositionedFile::PositionedFile(PositionedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_), identity_(other.identity_) {}

bool PositionedFile::read_exactly(char* data, std::size_t length, std::uint64_t offset) const {
  const HANDLE handle = win32::handle_of(fd_);
  while (length > 0) {
    int error = 0;
    const long long n = win32::read_at(handle, data, length, offset, error);
    // A zero count fails too; otherwise a file shorter than asked would loop here forever.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace velmor::platform
