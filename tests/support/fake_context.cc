#include "support/fake_context.h"

#include <algorithm>

namespace velmor::testing {

Environment environment_of(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const std::string& name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

platform::Context context_with_environment(std::map<std::string, std::string> variables) {
  platform::Context context = platform::native_context();
  context.environment = environment_of(std::move(variables));
  return context;
}

std::string SandboxFileSystem::host_path(std::string_view path) const {
  std::string slashed(path);
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
#ifdef _WIN32
  // A directory named "C:" cannot be walked on Windows (its path joins as the drive
  // itself, so walking the sandbox never ends): the drive's colon is left out.
  if (slashed.size() >= 2 && slashed[1] == ':') slashed.erase(1, 1);
#endif
  if (!slashed.starts_with('/')) slashed.insert(slashed.begin(), '/');
  return root_ + slashed;
}

}  // namespace velmor::testing
