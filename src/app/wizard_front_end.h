#pragma once

#include <string>
#include <vector>

#include "engine/core/options.h"

namespace velmor {

// Runs the wizard for a validated run and returns its exit status. `argv` is the
// program's whole argument vector, as it was before the password was erased from the
// process's own. Each program links its own: the windowed one runs the wizard in
// itself, the command-line one hands the run to the windowed program beside it.
int run_wizard_front_end(Options& options, const std::vector<std::string>& argv);

}  // namespace velmor
