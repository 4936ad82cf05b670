#pragma once

#include <string>
#include <vector>

namespace velmor::platform {

// The one command line that Windows programs split back into `argv` (the rules of
// CommandLineToArgvW and the C runtime): an argument that is empty or holds a blank,
// a tab, a line break or a double quote is put in double quotes, a quote inside is
// written \", and backslashes are doubled where they come before a quote.
std::string windows_command_line(const std::vector<std::string>& argv);

}  // namespace velmor::platform
