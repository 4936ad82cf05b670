#pragma once

#include <optional>
#include <string>

namespace velmor::platform {

// Whether a directory could receive an installation: an existing directory this
// process may write passes; a missing one passes when it (and any missing
// parent) can be created, and every directory created for the proof is removed
// again, so nothing is left behind. Anything else fails. `path` is a host path.
bool can_write_or_create_directory(const std::string& path);

// The same question answered without creating anything: an existing `path` must
// be a directory this process may write into; a missing one needs its nearest
// existing parent to be such a directory. Returns why not, naming the directory
// at fault; none when it can be used. `path` is a host path.
std::optional<std::string> directory_write_problem(const std::string& path);

// The file that stands where the directory `path` would be: `path` itself, or the
// nearest of its parents that exists, when that is not a directory (links
// followed). None when there is no such file. `path` is a host path.
std::optional<std::string> file_in_the_way(const std::string& path);

}  // namespace velmor::platform
