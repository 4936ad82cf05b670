/*
 * Gets the process id from the Windows API, as int.
 */
#include "engine/platform/process_id.h"

#include <windows.h>

namespace velmor::platform {

int current_process_id() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace velmor::platform
