#include "support/fake_context.h"

#include <algorithm>
#include <cctype>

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

namespace {

std::string slashed(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Paths of the host compare without regard to case on Windows.
bool same_text(std::string_view a, std::string_view b) {
#ifdef _WIN32
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
#else
  return a == b;
#endif
}

}  // namespace

TestDrivesFileSystem::TestDrivesFileSystem(const std::string& own_dir)
    : own_dir_(slashed(own_dir)), drives_(own_dir + "/drives") {
  while (own_dir_.size() > 1 && own_dir_.back() == '/') own_dir_.pop_back();
}

std::string TestDrivesFileSystem::host_path(std::string_view path) const {
  const std::string text = slashed(path);
  const std::string_view head = std::string_view(text).substr(0, own_dir_.size());
  if (same_text(head, own_dir_) && (text.size() == own_dir_.size() || text[own_dir_.size()] == '/')) return text;
  return drives_.host_path(path);
}

}  // namespace velmor::testing
