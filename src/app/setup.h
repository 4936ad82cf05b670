#pragma once

#include <string>
#include <vector>

#include "engine/cmdline/command_line.h"
#include "engine/core/options.h"

namespace velmor {

// The whole run of the installer: reads the files beside the executable, parses
// and validates the command line, probes the release and runs the chosen
// front-end. `argv` is the full argument vector, the program's own path first.
// Returns the exit status: 0, 1, or 2 for an unusable command line.
int setup_main(const std::vector<std::string>& argv);

// Applies the validation rules, probes the release for a service pack and
// dispatches; prints the reason and returns 1 when a rule fails.
int validate_options_and_run(Options& options);

class StatusOutput;

// Runs the front-end the options ask for and returns its status. `status`, when
// given, hears the command-line run's events and gets the summary.
int dispatch_command(Options& options, StatusOutput* status = nullptr);

}  // namespace velmor
