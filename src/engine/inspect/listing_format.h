#pragma once

#include <ctime>
#include <string>
#include <string_view>

#include "engine/platform/file_tree.h"

namespace velmor {

// The local time as "%Y-%m-%d %H:%M:%S", the form of the inspector's debug log and
// section headers.
std::string inspector_time_text(std::time_t when);

// The C library's ctime form without its line end: "Wed Jun 30 21:49:08 1993".
std::string ctime_text(std::time_t when);

// Appends one listing line to `out`: the permission bits in octal, a tab, the size
// followed by "b", a tab, the modification time in ctime form, a tab, the path
// relative to the listed root (beginning with a separator) and a newline.
void append_listing_line(std::string& out, const platform::FileFacts& facts,
                         std::string_view relative_path);

// The block written at the top of each listing: an empty line, 60 "#", the time, the
// header text and 60 "#" again, each on its own line.
std::string section_header(std::time_t when, std::string_view text);

// The text for a file that could not be examined, by the system's error number:
// "No such file or directory : NAME", "Permission denied : NAME" or
// "Unknown error : NAME".
std::string stat_error(std::string_view filename, int error_number);

}  // namespace velmor
