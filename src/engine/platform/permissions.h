#pragma once

#include <string>

namespace velmor::platform {

// Adds the owner's write permission, or the owner's execute permission, keeping
// every other permission bit (a link's target is changed, as chmod does).
// Nothing happens for a path that does not exist, which counts as success;
// false when the permission cannot be changed.
bool add_owner_write_permission(const std::string& path);
bool add_owner_execute_permission(const std::string& path);

// Whether this process may create and delete entries in the directory (or write
// the file) at `path`; false for a path that does not exist.
bool is_writable(const std::string& path);
// Whether `path` is a regular file this process may run.
bool is_executable_file(const std::string& path);

}  // namespace velmor::platform
