#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

struct TailResult {
  std::vector<std::string> lines;  // without their line breaks
  bool more = false;               // the file holds more lines than those read
};

// The last `n` lines of a file, leaving out the last `offset` lines, and
// whether the file holds more than was read. Counts lines backwards from the
// end in growing chunks (first about 74 characters a line, then 1.3 times more
// each round) until enough lines are found or the start of the file is reached,
// then reads the wanted lines; time depends on the lines asked for, not on the
// file's size, and memory holds the lines returned and one small buffer. A line
// ends at "\n", "\r\n" or "\r". Only whole lines are returned: the piece of a
// line at the start of a chunk is not counted, and the chunk grows past it when
// that line is wanted. An empty list and false when the file does not exist or
// cannot be read.
TailResult tail(const std::string& path, std::size_t n, std::optional<std::size_t> offset = {});

}  // namespace velmor
