/*
 * Reads, lists and removes variables of the process's own environment through the C library.
 */
#include "engine/platform/environment.h"

#include <cstdlib>

extern char** environ;

namespace velmor {

Environment process_environment() {
  // The lookup happens at each call, so later changes are seen. A variable set to nothing gives an
  // empty text, not none.
  return [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
}

std::vector<std::string> environment_entries() {
  std::vector<std::string> entries;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  return entries;
}

void unset_environment_variable(const std::string& name) { ::unsetenv(name.c_str()); }

}  // namespace velmor
