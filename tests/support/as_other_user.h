#pragma once

#include <functional>

namespace velmor::testing {

// Runs `check` in a child process that has given up the rights of the super-user
// (when this test runs as root it becomes "nobody"), so that permission bits apply to
// it; returns the child's answer. Without root, `check` simply runs here. Directories
// the child must reach need to be open to others (a test's temporary directory is not).
bool run_without_root(const std::function<bool()>& check);

}  // namespace velmor::testing
