#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// Hides proxy passwords in a text bound for the console, the log or an error message:
// every "--proxypass" followed by white space and a run of non-blank characters becomes
// "--proxypass ****". A "--proxypass" with nothing after it is left as it is.
std::string mask_proxy_password(std::string_view text);

// Renders an argument vector as one line for the log: the arguments joined by blanks,
// with the whole argument that follows "--proxypass" replaced by "****" (so a password
// holding blanks is hidden entirely, which masking the joined text could not do).
std::string command_line_for_log(const std::vector<std::string>& argv);

}  // namespace velmor
