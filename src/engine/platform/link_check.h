#pragma once

#include <string>

namespace velmor::platform {

// Whether a link (dangling or not) is at `host_path` itself, looked at without
// following it: nothing is written through such a name.
bool is_link(const std::string& host_path);

}  // namespace velmor::platform
