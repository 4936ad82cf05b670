#include "engine/inspect/result_dir.h"

namespace velmor {

std::optional<std::string> get_inspector_result_dir(
    const std::string& current_dir, const std::function<bool(const std::string&)>& writable) {
  if (!current_dir.empty() && writable(current_dir)) return current_dir;
  if (writable("/tmp")) return std::string("/tmp");
  return std::nullopt;
}

}  // namespace velmor
