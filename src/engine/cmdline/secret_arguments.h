#pragma once

#include <string>
#include <vector>

namespace velmor {

// Overwrites, in place, the proxy password of the installer's command line
// ("--password=SECRET", or "--password" followed by SECRET; any abbreviation from
// "--pa", which names only --password), so that the process list and
// /proc/<pid>/cmdline no longer show it. The caller has copied the arguments it
// parses; argv[0] is not touched. Returns the number of passwords overwritten.
int erase_password_arguments(int argc, char** argv);

// The same arguments without the proxy password options and their values (the forms
// erase_password_arguments knows), for a command line handed on to another program;
// args[0] is kept.
std::vector<std::string> without_password_arguments(const std::vector<std::string>& args);

}  // namespace velmor
