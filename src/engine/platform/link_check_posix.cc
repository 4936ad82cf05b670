/*
 * Uses lstat, which examines the entry itself; an empty path or failure means false.
 */
#include "engine/platform/link_check.h"

#include <sys/stat.h>

namespace velmor::platform {

bool is_link(const std::string& host_path) {
  struct stat info {};
  return !host_path.empty() && ::lstat(host_path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

}  // namespace velmor::platform
