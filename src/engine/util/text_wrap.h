#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// Wraps a paragraph into lines of at most `width` characters. Every white-space
// character counts as a blank (line breaks inside the text join its lines into one
// paragraph); runs of blanks inside a line are kept as written, blanks at the start
// and end of each line are dropped. A word longer than the width stands alone on
// its line.
std::vector<std::string> wrap_text(std::string_view text, size_t width);

}  // namespace velmor
