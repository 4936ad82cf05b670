#pragma once

#include <cstdint>

namespace velmor::platform {

// Which file an open handle reads: a reader that follows a growing file tells
// from it that the path now names another file.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

}  // namespace velmor::platform
