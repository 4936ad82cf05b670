#pragma once

#include <ctime>

#include "engine/platform/os_services.h"

namespace velmor {

class ConsoleLogger;
class LogFile;
class Parser;
struct Options;

// Writes the system-information header at the head of the installer log through the
// logger's `info`, so it shows on the console and in the log: installer version, release,
// date, system facts, directories, the selected products and families, and on Windows the
// known issues of installing under a path with blanks. The first and last lines and the
// family lines are given without the file handle and reach the log through the logger's
// queue, with the next line that comes with it. `system` carries the machine facts; the
// selected products show with their display names from `catalogue` (an entry whose product
// the catalogue does not name shows its own title); `now` is the time shown as the current
// date.
void log_sysinfo_header(ConsoleLogger& logger, const Options& options, LogFile* log_file,
                        const platform::SystemDescription& system,
                        const Parser& catalogue,
                        std::time_t now = std::time(nullptr));

}  // namespace velmor
