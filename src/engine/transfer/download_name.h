#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor {

// The local name of a file downloaded from `url`: the last segment of the URL's
// path, percent-decoded. None when that is no name that stays inside the download
// directory on the platform (`platform` "windows" or "linux"): empty, ".", "..",
// or holding a NUL, a "/" or a "\" (a separator on Windows, and a name a Windows
// consumer would split), and on Windows also a ":" (a drive or a data stream).
// None too for a URL that cannot be parsed.
std::optional<std::string> download_name_of(const std::string& url, std::string_view platform);

}  // namespace velmor
