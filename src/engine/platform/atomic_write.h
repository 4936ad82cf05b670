#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace velmor {

// Called after each chunk of the new file is written, with the bytes written so
// far; lets a test stop the writer half-way.
using WriteProgressHook = std::function<void(size_t written)>;

// Replaces the file at `path` with `content` so that the old file stays whole
// until the new one is complete: the content goes to a new file created
// exclusively (mode 0644, never through a link) in the same directory, is flushed
// to disk and then renamed over `path`, and the directory is flushed. On any
// failure the new file is removed, the old file is left untouched, `error` names
// the path and the system's reason, and the answer is false.
bool write_file_atomically(const std::string& path, const std::string& content,
                           std::string& error, const WriteProgressHook& hook = nullptr);

}  // namespace velmor
