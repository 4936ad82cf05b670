#pragma once

#include <memory>

#include "engine/platform/os_services.h"

namespace velmor::testing {

// The services of a Linux machine, for the Linux rows of tests that run the same
// flow for both systems. On Linux the machine's own; in the Windows build the
// machine's processes, disks and processor behind the Linux platform word, with
// none of the Windows-only services (registry, shell folders, shortcuts, restart),
// as the Linux services answer.
std::shared_ptr<platform::OsServices> linux_os_services();

}  // namespace velmor::testing
