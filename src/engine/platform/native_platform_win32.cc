#include "engine/platform/native_platform.h"

#include <windows.h>

namespace velmor {

bool is_64bit() {
#ifdef _WIN64
  return true;  // a 64-bit program runs only on a 64-bit Windows
#else
  BOOL wow64 = FALSE;
  return IsWow64Process(GetCurrentProcess(), &wow64) && wow64;
#endif
}

}  // namespace velmor
