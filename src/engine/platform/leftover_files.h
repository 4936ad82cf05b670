#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmor::platform {

// Removes from the directory `dir` the entries whose names `is_leftover`
// accepts, but only regular files that this process's user owns: links (the
// file they point at included), directories and other users' files stay. `dir`
// itself is opened without following a link; a link or a missing directory
// removes nothing. Returns the names of the files removed.
std::vector<std::string> remove_own_leftovers(const std::string& dir,
                                              const std::function<bool(const std::string& name)>& is_leftover);

// Whether a process with the id `pid` exists (also one of another user).
bool process_exists(long pid);

}  // namespace velmor::platform
