#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmor::platform {

// What a ".." does at the top of a path.
enum class AtTop { stays, leaves };

// Appends the segments of `path` (split at any of `separators`) to `parts`, dropping
// empty and "." segments; ".." removes the segment before it. A ".." with nothing
// before it stays at the top (as "/.." is "/") or makes the path leave its start:
// the answer is then none.
std::optional<std::vector<std::string>> normalise_segments(std::vector<std::string> parts, std::string_view path,
                                                           AtTop at_top, std::string_view separators);

// The segments of `path`, normalised with ".." staying at the top.
std::vector<std::string> split_segments(std::string_view path, std::string_view separators);

// The segments joined by `separator`.
std::string join_segments(const std::vector<std::string>& parts, char separator);

// How many leading segments of `parts`, at most `limit`, equal the names of `cached`
// in order: the directories a walk can take from its cache.
template <typename Handle>
std::size_t common_prefix(const std::vector<std::string>& parts, std::size_t limit,
                          const std::vector<std::pair<std::string, Handle>>& cached) {
  std::size_t common = 0;
  while (common < limit && common < parts.size() && common < cached.size() && cached[common].first == parts[common])
    ++common;
  return common;
}

}  // namespace velmor::platform
