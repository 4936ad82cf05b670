#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor::platform {

enum class RegistryView { view32, view64 };

// The Windows registry, read-only below HKEY_LOCAL_MACHINE. Empty on Linux.
class Registry {
 public:
  virtual ~Registry() = default;

  // A value of a key; `key` uses backslashes, the empty name is the key's default value.
  virtual std::optional<std::string> registry_value(RegistryView view, const std::string& key,
                                                    const std::string& name) const = 0;
  // The names of the key's direct subkeys.
  virtual std::vector<std::string> registry_subkeys(RegistryView view,
                                                    const std::string& key) const = 0;
};

}  // namespace velmor::platform
