#pragma once

#include <functional>
#include <optional>
#include <string>

#include "engine/platform/random_access_file.h"

namespace velmor {

// Where the stand-alone inspector writes its results: `current_dir` when it is
// writable, else "/tmp" when that is a writable directory; none when neither is.
std::optional<std::string> get_inspector_result_dir(
    const std::string& current_dir,
    const std::function<bool(const std::string&)>& writable = platform::is_writable_directory);

}  // namespace velmor
