/*
 * Locale-independent helpers for trimming and lower-casing text.
 */
#include "engine/util/text_util.h"

namespace velmor {

// The result views the caller's characters, so they must outlive it. For "  ab " first is 2 and
// the length 3 - 2 + 1 = 2.
std::string_view trim(std::string_view text) {
  constexpr std::string_view white_space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(white_space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(white_space) - first + 1);
}

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace velmor
