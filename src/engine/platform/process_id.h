#pragma once

namespace velmor::platform {

// The id of this process.
int current_process_id();

}  // namespace velmor::platform
