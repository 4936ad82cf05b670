/*
 * Greedy paragraph wrapping: the text is split into runs of blanks and words, then words are added
 * to a line until the next no longer fits.
 */
#include "engine/util/text_wrap.h"

#include <cctype>

namespace velmor {

std::vector<std::string> wrap_text(std::string_view text, size_t width) {
  // Alternate runs of blanks and words, each whitespace character read as a blank.
  struct Chunk {
    std::string text;
    bool blank;
  };
  std::vector<Chunk> chunks;
  for (char c : text) {
    bool blank = std::isspace(static_cast<unsigned char>(c)) != 0;
    if (chunks.empty() || chunks.back().blank != blank) chunks.push_back({"", blank});
    chunks.back().text += blank ? ' ' : c;
  }

  std::vector<std::string> lines;
  std::string line;
  for (const auto& chunk : chunks) {
    if (chunk.blank) {
      if (!line.empty()) line += chunk.text;
      continue;
    }
    // With width 5, "aa bb cc" gives "aa bb" (3 + 2 = 5 fits), then 6 + 2 = 8 is too long, so "cc"
    // starts a new line.
    if (!line.empty() && line.size() + chunk.text.size() > width) {
      while (!line.empty() && line.back() == ' ') line.pop_back();
      lines.push_back(line);
      line.clear();
    }
    line += chunk.text;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  if (!line.empty()) lines.push_back(line);
  return lines;
}

}  // namespace velmor
