#pragma once

#include <cstdint>
#include <string>

namespace velmor::platform {

// Free space of the file systems.
class DiskInfo {
 public:
  virtual ~DiskInfo() = default;

  // Free bytes on the file system holding an existing path, from the system call;
  // 0 when the system cannot tell (the caller then falls back to a command).
  virtual std::uint64_t free_disk_space(const std::string& existing_path) const = 0;
};

}  // namespace velmor::platform
