#pragma once

#include <optional>
#include <string>

#include "engine/platform/environment.h"

namespace velmor {

// Why nothing may be removed below `install_dir` for this product; none when the
// removal may go ahead. Refused: no directory at all, a file-system root ("/",
// or a drive such as "C:\" named in the form of either platform), the user's home
// directory (HOME, compared by real path), and a directory that holds neither the
// installation record ("installer/velmor_installer.ini"), nor `marker`, the
// product's marker file, nor `run_journal`, the journal a stopped run of this
// installer left there (each a path on this machine's disk, or empty when none
// is known). `install_dir` is a path on this machine's disk.
std::optional<std::string> refuse_uninstall_target(const std::string& install_dir,
                                                   const std::string& marker,
                                                   const Environment& environment,
                                                   const std::string& run_journal = {});

}  // namespace velmor
