#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// The temporary files a run that was killed part-way leaves in an installation:
// the diagnostics archive's work files ("velmor_inspector.log.zip.XXXXXX" from
// creating it, ".velmor_inspector.log.zip.XXXXXX" from adding to it) and the new
// copies of the resume journal (in the installation directory) and of the
// installation record (in its "installer" directory),
// ".<name>.new-<process id>-<8 hex digits>", when that process is gone.
bool is_target_leftover(std::string_view name);
bool is_installer_dir_leftover(std::string_view name);

// Removes such leftovers from the installation `target_dir` (a path on this
// machine's disk) and its "installer" directory: only those names, only regular
// files this user owns, never through a link. Returns the paths removed.
std::vector<std::string> remove_run_leftovers(const std::string& target_dir);

}  // namespace velmor
