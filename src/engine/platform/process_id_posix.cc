/*
 * Gets the process id from getpid, converted to int.
 */
#include "engine/platform/process_id.h"

#include <unistd.h>

namespace velmor::platform {

int current_process_id() { return static_cast<int>(::getpid()); }

}  // namespace velmor::platform
