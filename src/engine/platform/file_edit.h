#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmor::platform {

// Editing a user's file in place: reading it without following a link, and
// replacing its content through a new file that takes its place in one step.
// Each answers none on success, else the problem as a finished text naming the file.

// "PATH is a link; it is not followed" for a link; a text naming the system's reason
// when the entry cannot be examined; none otherwise.
std::optional<std::string> refuse_link(const std::string& path);

// Reads the whole of a regular file, never through a link, and without blocking on
// a pipe put in its place.
std::optional<std::string> read_regular_file(const std::string& path, std::string& text);

// Replaces the content of the file at `path`: `content` is written to a new file
// named `temp_name` in the same directory (an entry already there is removed itself,
// never followed), which is given the old file's owner and permissions, flushed to
// disk and renamed over `path`. On failure the new file is removed and `path` is
// left untouched.
std::optional<std::string> replace_keeping_attributes(const std::string& path, const std::string& temp_name,
                                                      std::string_view content);

}  // namespace velmor::platform
