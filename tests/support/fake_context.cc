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
  if (!slashed.starts_with('/')) slashed.insert(slashed.begin(), '/');
  return root_ + slashed;
}

}  // namespace velmor::testing
