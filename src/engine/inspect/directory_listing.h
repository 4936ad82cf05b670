#pragma once

#include <functional>
#include <string>

namespace velmor {

// Writes a line into the inspector's debug log.
using DebugLine = std::function<void(const std::string&)>;

// Appends to `logfile` one listing line for every file below `path` (links to files
// included, links to directories neither listed nor followed), streaming the lines as
// the walk goes, so memory stays flat in the number of files. A file that cannot be
// examined (vanished, dangling link, no permission) is noted in the debug log with
// its `stat_error` text and the system's text, and left out; so is a directory whose
// entries cannot be read. False, with the reason in the debug log, when the listing
// file cannot be opened ("Failed to open file for write.") or written ("Failure to
// write to file:" and its name).
bool list_directory(const std::string& path, const std::string& logfile, const DebugLine& debug);

}  // namespace velmor
