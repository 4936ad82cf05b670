#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmor {

// The lines a log file gains while a child program appends to it, from the size
// the file had when the follower was made; each line is handed out once, in
// order, without its line break ("\n" or "\r\n"). Used where every line matters
// (the downloader writes its failure line and then its reason on the same log).
// One thread uses an object.
class LogFollower {
 public:
  explicit LogFollower(std::string path);

  // The complete lines added since the last call; with `with_unfinished`, also an
  // unfinished last line (once its writer has ended, it is whole).
  std::vector<std::string> new_lines(bool with_unfinished);

 private:
  std::string path_;
  std::uint64_t offset_ = 0;
  std::string pending_;
};

}  // namespace velmor
