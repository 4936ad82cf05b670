#pragma once

#include <string>

namespace velmor {

// The whole content of a file; empty text when it does not exist or cannot be
// opened or read. Never throws.
std::string file_read(const std::string& path);

// Creates the directory with all missing parents unless it already exists.
// Throws InstallationError with the system's error text and the path.
void create_dir(const std::string& path);

// create_dir without the throw: empty when the directory exists afterwards,
// otherwise the system's error text alone (the caller names the path).
std::string create_dir_error(const std::string& path);

// Add the owner's write permission, or the owner's execute permission, keeping
// every other permission bit (a link's target is changed, as chmod does).
// Nothing happens for a path that does not exist, which counts as success;
// false when the permission cannot be changed.
bool chmod_plus_w(const std::string& path);
bool chmod_plus_x(const std::string& path);

}  // namespace velmor
