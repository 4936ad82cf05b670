#pragma once

#include <string>
#include <string_view>

namespace velmor::platform {

// Creates a new file holding `content`, with permission bits `mode`. The name
// must not exist yet: a file, a directory or a link already there (even a
// dangling one) is never followed, opened or replaced. Returns an empty text on
// success, otherwise why the file could not be written, naming it; a file
// written only in part is removed again.
std::string write_new_file(const std::string& path, std::string_view content, unsigned mode = 0600);

}  // namespace velmor::platform
