#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmor::testing {

struct ChildResult {
  int status = -1;  // exit status, or -1 when the program did not exit normally
  std::string out;
  std::string err;
};

// The status and both outputs, for a failed expectation's message.
inline std::string shown(const ChildResult& r) {
  return "status " + std::to_string(r.status) + "\n" + r.out + r.err;
}

// Runs a program with an argument vector (no shell, standard input from /dev/null)
// and collects what it writes.
// The child's environment is this process's, with `unset` removed and `set` added;
// it runs in `working_dir` (empty: this process's).
ChildResult run_child(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& set = {},
                      const std::vector<std::string>& unset = {},
                      const std::string& working_dir = {});

}  // namespace velmor::testing
