#pragma once

#include <optional>
#include <string>

#include "engine/platform/system_info.h"

namespace velmor::platform {

// The facts of the log header from the system's own calls: the version text
// ("10.0.19045"), the release name, version, service-pack level and processor
// type ("10", "10.0.19045", "SP0", "Multiprocessor Free") and the processor.
SystemDescription windows_system_description();

// The release name of a Windows version, as the system's marketing names it
// ("10", "11", "8.1", "2019Server", ...); "major.minor" for one it does not know.
std::string windows_release_name(unsigned major, unsigned minor, unsigned build, bool server);

// Asks Windows to restart (InitiateSystemShutdownExW after enabling the shutdown
// privilege); none when accepted, else the system's reason.
std::optional<std::string> request_windows_restart(const RestartRequest& request);

}  // namespace velmor::platform
