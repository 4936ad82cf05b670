#pragma once

#include <string>
#include <vector>

#include "engine/core/options.h"
#include "engine/platform/shell_folders.h"

namespace velmor {

// The names of the sub-directories of the all-users Start-menu programs folder
// (the "AllUsersPrograms" special folder), in name order without regard to
// case. Empty on Linux and when the folder is unknown or cannot be read.
std::vector<std::string> get_existing_program_folders(const platform::ShellFolders& os);

// The Start-menu program folder name for this installation: the options
// record's `program_folder`, or "Velmor <version> Build <build>"; when existing
// folders begin with that name, the name followed by " (Copy N)" with N one more
// than the highest copy number found (2 at least).
std::string get_program_folder_name(const Options& options, const platform::ShellFolders& os);

// The same with the existing folder names given.
std::string get_program_folder_name(const Options& options,
                                    const std::vector<std::string>& existing_folders);

}  // namespace velmor
