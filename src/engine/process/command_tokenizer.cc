#include "engine/process/command_tokenizer.h"

#include <algorithm>
#include <cctype>

namespace velmor {
namespace {

std::vector<std::string> split_at_white_space(std::string_view cmd) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < cmd.size()) {
    while (i < cmd.size() && std::isspace(static_cast<unsigned char>(cmd[i]))) ++i;
    const std::size_t start = i;
    while (i < cmd.size() && !std::isspace(static_cast<unsigned char>(cmd[i]))) ++i;
    if (i > start) words.emplace_back(cmd.substr(start, i - start));
  }
  return words;
}

bool opens_a_quote(const std::string& word) {
  return std::count(word.begin(), word.end(), '"') % 2 == 1;
}

std::string strip_quotes(const std::string& word) {
  const std::size_t first = word.find_first_not_of('"');
  if (first == std::string::npos) return {};
  const std::size_t last = word.find_last_not_of('"');
  return word.substr(first, last - first + 1);
}

}  // namespace

TokenizedCommand tokenize_command(std::string_view cmd) {
  TokenizedCommand result;
  std::vector<std::string> words = split_at_white_space(cmd);
  result.argv.reserve(words.size());
  std::size_t i = 0;
  while (i < words.size()) {
    std::string group = std::move(words[i++]);
    // The group's count of quotes is odd while this is set: one word's parity at a
    // time, so a long quoted run costs one pass, not one per word joined.
    bool open = opens_a_quote(group);
    while (open && i < words.size()) {
      // The original blank run is not known any more; one blank is what the
      // templates hold between the words of a quoted path.
      group += ' ';
      group += words[i];
      open = open != opens_a_quote(words[i]);
      ++i;
    }
    if (open) result.unmatched_quote = true;
    result.argv.push_back(strip_quotes(group));
  }
  return result;
}

std::string quote_command_word(const std::string& path) {
  const bool blank = std::any_of(path.begin(), path.end(),
                                 [](char c) { return std::isspace(static_cast<unsigned char>(c)); });
  return blank ? "\"" + path + "\"" : path;
}

}  // namespace velmor
