#pragma once

#include <string>
#include <string_view>

namespace velmor {

// The platform word of the machine this program runs on: "windows" or "linux".
std::string get_platform();

// Whether the operating system is 64-bit. On Linux: whether the machine name
// reported by the system ends with "64".
bool is_64bit();

// Whether a machine name (as uname reports it) names a 64-bit machine.
bool machine_name_is_64bit(std::string_view machine);

}  // namespace velmor
