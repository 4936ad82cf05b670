#pragma once

#include <string>

namespace velmor::platform {

// The absolute path of the running program's executable, links resolved; empty
// when the system cannot tell.
std::string executable_path();

// The directory holding the running program's executable.
std::string executable_dir();

}  // namespace velmor::platform
