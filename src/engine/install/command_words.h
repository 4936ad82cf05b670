#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// The words of a product installer command line, the way the command line of
// the installer runs it without a command interpreter: words are separated by
// white space, except inside a double-quoted stretch, which may hold blanks; the
// double quotes themselves are removed ("a"b is the word ab, "" an empty word).
// Nothing else means anything: "$", ";", "*" and backslashes stay as they are.
// None when a double quote is left open.
std::optional<std::vector<std::string>> split_command_words(std::string_view command_line);

}  // namespace velmor
