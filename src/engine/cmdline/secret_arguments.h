#pragma once

namespace velmor {

// Overwrites, in place, the proxy password of the installer's command line
// ("--password=SECRET", or "--password" followed by SECRET; any abbreviation from
// "--pa", which names only --password), so that the process list and
// /proc/<pid>/cmdline no longer show it. The caller has copied the arguments it
// parses; argv[0] is not touched. Returns the number of passwords overwritten.
int erase_password_arguments(int argc, char** argv);

}  // namespace velmor
