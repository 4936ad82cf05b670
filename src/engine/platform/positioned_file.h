#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/platform/file_identity.h"

namespace velmor::platform {

// A regular file opened for reading at chosen offsets, without moving a shared
// position, so a reader can jump around a file that another program still writes.
class PositionedFile {
 public:
  // Opens an existing file that is not a directory; none when it cannot be opened.
  static std::optional<PositionedFile> open(const std::string& path);

  ~PositionedFile();
  PositionedFile(PositionedFile&& other) noexcept;
  PositionedFile& operator=(PositionedFile&&) = delete;
  PositionedFile(const PositionedFile&) = delete;
  PositionedFile& operator=(const PositionedFile&) = delete;

  // The size when the file was opened.
  std::uint64_t size() const { return size_; }
  // Which file was opened (device and inode).
  const FileIdentity& identity() const { return identity_; }

  // Reads exactly `length` bytes from `offset`, continuing after short reads; false
  // on an error or when the file ends first (it was cut short meanwhile).
  bool read_exactly(char* data, std::size_t length, std::uint64_t offset) const;

 private:
  PositionedFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}

  int fd_;
  std::uint64_t size_;
  FileIdentity identity_;
};

}  // namespace velmor::platform
