#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/inspect/directory_listing.h"

namespace velmor {

// The folder number of an archive member: its directory part ("3" of "3/fs.txt") read
// as a whole number; none when the member is not inside a numbered folder.
std::optional<unsigned long> member_folder_number(const std::string& member_name);

// The folder for the next run into an archive holding `member_names`: one more than
// the highest folder number, 1 for an empty archive. None, with the offending member in
// `error`, when a member lies outside a numbered folder.
std::optional<unsigned long> next_folder_number(const std::vector<std::string>& member_names,
                                                std::string& error);

// Adds every ".txt" file of `folder`, in directory order, deflate-compressed, as
// "<n>/<file name>" to the zip archive at `archive_path`, where n is 0 for a new
// archive and the next folder number for an existing one. Members already in the
// archive are neither rewritten nor moved: the new ones are added after them. An
// existing file that is not a valid zip archive is kept aside under a new name
// ("<archive>.invalid", or with "-2", "-3"... when that exists) and a new archive is
// started. Returns false, with the reason in the debug log, when the archive cannot be
// read or written or holds a member outside a numbered folder; a file that cannot be
// added is noted and skipped.
bool compress_logfile(const std::string& archive_path, const std::string& folder,
                      const DebugLine& debug);

}  // namespace velmor
