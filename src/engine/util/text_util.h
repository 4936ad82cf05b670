#pragma once

#include <string>
#include <string_view>

namespace velmor {

// `text` without the ASCII white space (blank, tab, line breaks, form feed,
// vertical tab) at its start and end.
std::string_view trim(std::string_view text);

// `text` with the ASCII capitals made small; other bytes are kept as they are, so
// names in any encoding compare the way the installer's files spell them.
std::string to_lower_ascii(std::string_view text);

}  // namespace velmor
