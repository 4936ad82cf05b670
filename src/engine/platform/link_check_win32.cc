#include "engine/platform/link_check.h"

#include "engine/platform/win32_support.h"

namespace velmor::platform {

// A symbolic link or a junction is a reparse point; its attributes are its own,
// not those of what it names.
bool is_link(const std::string& host_path) {
  return !host_path.empty() && win32::is_reparse_point(win32::entry_attributes(host_path));
}

}  // namespace velmor::platform
