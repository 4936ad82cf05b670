#pragma once

#include <functional>
#include <iostream>

#include "engine/install/velmor_installer.h"

namespace velmor {

// Runs a front-end's run the way the entry point hands over to the command-line
// installer, and returns its status. An InstallationFailure that escapes is
// printed on `err` ("Error: " and the message), reported to the statistics
// server with `installer` (report_stats: only with a web installer and a
// catalogue, and only when reporting is allowed) and passed on; an
// InstallationError is printed and passed on.
int run_front_end(VelmorInstaller& installer, const std::function<int()>& run, std::ostream& err = std::cerr);

}  // namespace velmor
