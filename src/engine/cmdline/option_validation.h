#pragma once

#include <optional>
#include <string>

#include "engine/core/options.h"
#include "engine/platform/context.h"

namespace velmor {

// Checks the combination of options of a parsed command line and completes the
// fields that follow from it: `gui`, `local_install`, `temp_dir`, `test_mode`,
// `debug` and `proxytype`. Returns none when the run may go on, otherwise the text
// to print on standard output before ending with status 1 (its own final line
// break not included). Directories and the environment are the context's.
std::optional<std::string> validate_options(Options& options, const platform::Context& context);

}  // namespace velmor
