#include "engine/files/tail.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/platform/positioned_file.h"

namespace velmor {
namespace {

constexpr double INITIAL_LINE_LENGTH_GUESS = 74.0;
constexpr double GUESS_GROWTH = 1.3;
// The file is read through one buffer of this size, so memory holds the lines
// returned and nothing in proportion to what had to be read to find them.
constexpr std::size_t BLOCK_SIZE = 64 * 1024;

bool is_break(char c) { return c == '\n' || c == '\r'; }

// Line breaks in `text`; `next` is the character that follows it in the file
// (0 at the end), so that a "\r\n" split between two reads counts once.
std::size_t count_line_breaks(std::string_view text, char next) {
  auto count = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  const char* end = text.data() + text.size();
  for (const char* p = text.data();
       (p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(end - p)))) != nullptr;
       ++p) {
    const char following = p + 1 < end ? p[1] : next;
    if (following != '\n') ++count;
  }
  return count;
}

// Reads the file between `from` and `to` backwards, block by block: adds its
// line breaks to `breaks` and updates `next` to the byte at `from`.
bool count_region(const platform::PositionedFile& file, std::uint64_t from, std::uint64_t to, char& next, std::size_t& breaks,
                  char* buffer) {
  while (to > from) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK_SIZE, to - from));
    to -= length;
    if (!file.read_exactly(buffer, length, to)) return false;
    breaks += count_line_breaks({buffer, length}, next);
    next = buffer[0];
  }
  return true;
}

// Reads the file forward from `start` to `end` and returns the lines whose
// index (counted from `start`, a piece of a line included) lies in [first, last).
bool collect_lines(const platform::PositionedFile& file, std::uint64_t start, std::uint64_t end, std::size_t first,
                   std::size_t last, std::vector<std::string>& lines, char* buffer) {
  std::size_t index = 0;
  std::string current;
  bool after_cr = false;
  for (std::uint64_t position = start; position < end && index < last;) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(BLOCK_SIZE, end - position));
    if (!file.read_exactly(buffer, length, position)) return false;
    position += length;
    const char* p = buffer;
    const char* block_end = buffer + length;
    while (p < block_end && index < last) {
      if (after_cr && *p == '\n') ++p;  // the second half of a "\r\n"
      after_cr = false;
      const char* line_end = std::find_if(p, block_end, is_break);
      if (index >= first) current.append(p, line_end);
      if (line_end == block_end) break;  // the line goes on in the next block
      if (index >= first) lines.push_back(std::move(current));
      current.clear();
      ++index;
      after_cr = *line_end == '\r';
      p = line_end + 1;
    }
  }
  // A last line without a line break.
  if (index >= first && index < last && !current.empty()) lines.push_back(std::move(current));
  return true;
}

}  // namespace

TailResult tail(const std::string& path, std::size_t n, std::optional<std::size_t> offset) {
  const auto opened = platform::PositionedFile::open(path);
  if (!opened) return {};
  const platform::PositionedFile& file = *opened;

  const std::size_t skipped = offset.value_or(0);
  const std::size_t wanted =
      n > std::numeric_limits<std::size_t>::max() - skipped ? std::numeric_limits<std::size_t>::max()
                                                            : n + skipped;
  const std::uint64_t size = file.size();
  std::string buffer(BLOCK_SIZE, '\0');

  // Grow the chunk [start, size) backwards until it holds the wanted lines.
  char last_char = '\0';
  if (size > 0 && !file.read_exactly(&last_char, 1, size - 1)) return {};
  const bool ends_inside_line = size > 0 && !is_break(last_char);
  std::uint64_t start = size;
  std::size_t breaks = 0;
  char next = '\0';  // the byte at `start`, 0 at the end of the file
  std::size_t pieces = 0;
  double guess = INITIAL_LINE_LENGTH_GUESS;
  while (true) {
    const double span = guess * static_cast<double>(wanted);
    const std::uint64_t new_start =
        span >= static_cast<double>(size) ? 0 : size - static_cast<std::uint64_t>(span);
    if (new_start < start) {
      if (!count_region(file, new_start, start, next, breaks, buffer.data())) return {};
      start = new_start;
    }
    pieces = breaks + (ends_inside_line ? 1 : 0);
    // A chunk that begins inside the file begins inside a line, or just after a
    // break: either way its first piece is no whole line and is not counted.
    const std::size_t whole_lines = start > 0 && pieces > 0 ? pieces - 1 : pieces;
    if (whole_lines >= wanted || start == 0) break;
    guess *= GUESS_GROWTH;
  }

  const std::size_t first_whole = start > 0 && pieces > 0 ? 1 : 0;
  const std::size_t whole_lines = pieces - first_whole;
  const std::size_t first = first_whole + (whole_lines > wanted ? whole_lines - wanted : 0);
  const std::size_t last = first_whole + (whole_lines > skipped ? whole_lines - skipped : 0);
  TailResult result;
  if (last > first) {
    result.lines.reserve(last - first);
    if (!collect_lines(file, start, size, first, last, result.lines, buffer.data())) return {};
  }
  result.more = whole_lines > wanted || start != 0;
  return result;
}

}  // namespace velmor
