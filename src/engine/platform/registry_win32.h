#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/platform/registry.h"

namespace velmor::platform {

// Reads below HKEY_LOCAL_MACHINE in the given view (KEY_WOW64_32KEY or
// KEY_WOW64_64KEY). Keys may begin with a backslash and hold doubled ones, as the
// catalogue's and the uninstall search's key texts do. Text values come back as
// written (REG_EXPAND_SZ unexpanded), numbers in decimal and multi-strings one per
// line; a key or value that cannot be read is none.
std::optional<std::string> read_registry_value(RegistryView view, const std::string& key,
                                               const std::string& name);
std::vector<std::string> read_registry_subkeys(RegistryView view, const std::string& key);

}  // namespace velmor::platform
