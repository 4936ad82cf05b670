/*
 * Takes the machine name from uname; a failed call counts as not 64-bit.
 */
#include "engine/platform/native_platform.h"

#include <sys/utsname.h>

namespace velmor {

bool is_64bit() {
  struct utsname names {};
  if (uname(&names) != 0) return false;
  return machine_name_is_64bit(names.machine);
}

}  // namespace velmor
