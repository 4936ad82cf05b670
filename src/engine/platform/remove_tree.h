#pragma once

#include <string>

namespace velmor {

// Removes a file, a link or a whole directory tree. Entries are made writable
// by their owner first (directories also readable and searchable, so that
// their entries can be listed and removed). A link is removed itself, never
// followed, also when it points to a directory. A failure does not stop the
// removal: the remaining entries are still removed. Returns 0 on success (also
// when the path does not exist), otherwise the error number of the last
// failure. Never throws.
int remove(const std::string& path);

#ifndef _WIN32
// The same for the entry `name` of the open directory `dir_fd`, so that callers
// holding a directory open never have the path below it resolved again.
int remove_at(int dir_fd, const std::string& name);
#endif

}  // namespace velmor
