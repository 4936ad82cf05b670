/*
 * Splits a command line into words in one pass over its characters, with two flags telling whether
 * a word has begun and whether a quoted stretch is open.
 */
#include "engine/install/command_words.h"

namespace velmor {

namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::optional<std::vector<std::string>> split_command_words(std::string_view command_line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;  // a quoted stretch starts a word even when it is empty
  bool quoted = false;
  for (char c : command_line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (!quoted && is_space(c)) {
      if (in_word) words.push_back(std::move(word));
      // A moved-from string has no specified content, so it is emptied before the next word.
      word.clear();
      in_word = false;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) return std::nullopt;
  if (in_word) words.push_back(std::move(word));
  return words;
}

}  // namespace velmor
