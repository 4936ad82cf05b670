#pragma once

#include <string>
#include <string_view>

namespace velmor::platform {

// The engine keeps text in UTF-8; Windows' wide calls take UTF-16. Invalid
// sequences become U+FFFD rather than failing: a path or value that cannot be
// converted is then simply not found.
std::wstring to_utf16(std::string_view utf8);
std::string to_utf8(std::wstring_view utf16);

// The system's text for an error code (GetLastError, a registry status), without
// its trailing line break; "error N" when the system has none.
std::string windows_error_text(unsigned long code);

}  // namespace velmor::platform
