#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace velmor::platform {

// Which file a path names at this moment, and its size: a reader that follows a
// growing file tells from it that the file was replaced (another device or
// inode) or cut short.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

struct FileFacts {
  FileIdentity identity;
  std::uint64_t size = 0;
};

// The facts of the regular file `path` (links followed); none when there is no
// such file or it cannot be examined.
std::optional<FileFacts> file_facts(const std::string& path);

}  // namespace velmor::platform
