#pragma once

#include <memory>

#include "engine/platform/disk_info.h"
#include "engine/platform/process_table.h"
#include "engine/platform/registry.h"
#include "engine/platform/shell_folders.h"
#include "engine/platform/system_info.h"

namespace velmor::platform {

// Every operating-system service the installer needs, one interface per service so
// that code and tests depend only on the services they use. The Windows flows run in
// tests on Linux against a simulated system.
class OsServices : public SystemInfo,
                   public Registry,
                   public ShellFolders,
                   public ProcessTable,
                   public DiskInfo {};

// The services of the machine this program runs on.
std::unique_ptr<OsServices> make_native_os_services();

}  // namespace velmor::platform
