/*
 * Starts a program for a test with an edited copy of this process's environment and moves its
 * captured output into a ChildResult. A program that cannot be started throws, so a returned
 * status always belongs to a run that began.
 */
#include "support/child_run.h"

#include <algorithm>
#include <stdexcept>

#include "engine/platform/environment.h"
#include "engine/platform/run_capture.h"

namespace velmor::testing {

ChildResult run_child(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& set,
                      const std::vector<std::string>& unset, const std::string& working_dir) {
  std::vector<std::string> environment;
  for (const std::string& entry : environment_entries()) {
    std::string name = entry.substr(0, entry.find('='));
    // Names in `set` are skipped here as well, so the loop below does not add a second entry for
    // the same name.
    if (std::find(unset.begin(), unset.end(), name) != unset.end() || set.count(name)) continue;
    environment.push_back(entry);
  }
  for (const auto& [k, v] : set) environment.push_back(k + "=" + v);

  auto run = platform::run_and_capture(argv, working_dir, &environment);
  if (!run.started) throw std::runtime_error(run.error);
  return {run.exit_code, std::move(run.out), std::move(run.err)};
}

}  // namespace velmor::testing
