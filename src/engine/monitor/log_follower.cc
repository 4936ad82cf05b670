/*
 * Hands out appended log lines by keeping a byte offset and the text after the last line break
 * between calls.
 */
#include "engine/monitor/log_follower.h"

#include <filesystem>
#include <fstream>
#include <utility>

namespace velmor {

LogFollower::LogFollower(std::string path) : path_(std::move(path)) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path_, ec);
  offset_ = ec ? 0 : size;
}

std::vector<std::string> LogFollower::new_lines(bool with_unfinished) {
  std::ifstream in(path_, std::ios::binary);
  std::vector<std::string> lines;
  if (!in) return lines;
  in.seekg(static_cast<std::streamoff>(offset_));
  std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Counts the bytes really read, so text appended meanwhile is neither skipped nor read twice.
  offset_ += chunk.size();
  pending_ += chunk;
  std::size_t start = 0;
  for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string line = pending_.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  // The rest waits for its line break: "ab\ncd" gives "ab", and a later "e\n" gives "cde".
  pending_.erase(0, start);
  if (with_unfinished && !pending_.empty()) lines.push_back(std::exchange(pending_, {}));
  return lines;
}

}  // namespace velmor
