/*
 * Fixes the platform word at compile time and judges machine names by their suffix: "x86_64"
 * passes, "i686" does not.
 */
#include "engine/platform/native_platform.h"

namespace velmor {

std::string get_platform() {
#ifdef _WIN32
  return "windows";
#else
  return "linux";
#endif
}

bool machine_name_is_64bit(std::string_view machine) { return machine.ends_with("64"); }

}  // namespace velmor
