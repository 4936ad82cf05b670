#pragma once

#include <optional>
#include <string>

#include "engine/platform/os_services.h"
#include "engine/uninstall/product_uninstall.h"

namespace velmor {

// The value "UninstallString" of the key `subkey` below HKEY_LOCAL_MACHINE; none
// when the key or the value is missing. The installer is a 32-bit program, whose
// view of the registry comes first; the 64-bit view is looked at after it.
std::optional<std::string> get_uninstall_string_from_registry(const platform::OsServices& os,
                                                              const std::string& subkey);

// Removes a product on Windows with its own NSIS uninstaller: the GUID from the
// first line of its marker file leads to the uninstaller's command line in the
// registry (below the four prefixes of UNINSTALL_REGKEY, with the 10.0 subkey
// between prefix and GUID for a 10.0 installation), which is run silently ("/D="
// becomes "/S /D="). After it ends with status 0, the helper "Au_.exe" it leaves
// running is waited for, one second at a time, without a limit. The marker still
// present afterwards is a failure. True on success; every failure is logged.
bool uninstall_through_registry(const ProductUninstall& job);

}  // namespace velmor
