/*
 * Splits paths into cleaned segments and joins them again, working on text alone: no link is
 * resolved and no file is looked up.
 */
#include "engine/platform/path_segments.h"

namespace velmor::platform {

std::optional<std::vector<std::string>> normalise_segments(std::vector<std::string> parts, std::string_view path,
                                                           AtTop at_top, std::string_view separators) {
  std::size_t pos = 0;
  // With <=, an empty path or a trailing separator yields one last empty part, which is dropped.
  while (pos <= path.size()) {
    std::size_t end = path.find_first_of(separators, pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(pos, end - pos);
    // "a/./b/../c" leaves "a" and "c"; ".." can also remove segments passed in through `parts`.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      else if (at_top == AtTop::leaves) return std::nullopt;
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    pos = end + 1;
  }
  return parts;
}

std::vector<std::string> split_segments(std::string_view path, std::string_view separators) {
  // Dereferencing is sound because only AtTop::leaves can produce none.
  return *normalise_segments({}, path, AtTop::stays, separators);
}

std::string join_segments(const std::vector<std::string>& parts, char separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

}  // namespace velmor::platform
