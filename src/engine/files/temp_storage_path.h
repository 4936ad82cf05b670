#pragma once

#include <string>

#include "engine/core/options.h"
#include "engine/platform/context.h"

namespace velmor {

// The directory for downloads and temporary files; the first match wins:
// the options record's `temp_dir` when set and not empty; `TMP` when set (even
// empty); `TEMP` when set; on Windows below `USERPROFILE` its "Local
// Settings\Temp", else its "Local Settings", else `USERPROFILE` itself; on
// Linux "/tmp" when it exists; "temp" below `target_dir` when that is set;
// otherwise the empty text. The platform is the options record's `platform`.
// The environment and the directories are the context's.
std::string get_temp_storage_path(const Options& options, const platform::Context& context);

}  // namespace velmor
