#pragma once

#include <functional>
#include <string>

#include "engine/platform/environment.h"
#include "engine/core/options.h"

namespace velmor {

// Answers whether a directory exists; lets tests stand in for a Windows disk.
using DirectoryExists = std::function<bool(const std::string& path)>;

// The directory for downloads and temporary files; the first match wins:
// the options record's `temp_dir` when set and not empty; `TMP` when set (even
// empty); `TEMP` when set; on Windows below `USERPROFILE` its "Local
// Settings\Temp", else its "Local Settings", else `USERPROFILE` itself; on
// Linux "/tmp" when it exists; "temp" below `target_dir` when that is set;
// otherwise the empty text. The platform is the options record's `platform`.
std::string get_temp_storage_path(const Options& options, const Environment& env);

// The same, asking `dir_exists` about directories.
std::string get_temp_storage_path(const Options& options, const Environment& env,
                                  const DirectoryExists& dir_exists);

}  // namespace velmor
