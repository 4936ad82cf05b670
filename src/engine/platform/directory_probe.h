#pragma once

#include <string>

namespace velmor::platform {

// Whether a directory could receive an installation: an existing directory this
// process may write passes; a missing one passes when it (and any missing
// parent) can be created, and every directory created for the proof is removed
// again, so nothing is left behind. Anything else fails. `path` is a host path.
bool can_write_or_create_directory(const std::string& path);

}  // namespace velmor::platform
