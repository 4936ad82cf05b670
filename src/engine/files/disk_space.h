#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/os_services.h"

namespace velmor {

// Answers whether a path exists; lets tests stand in for a Windows disk.
using PathExists = std::function<bool(const std::string& path)>;

// On Windows the drive of a path: its letter and colon, or the empty text when
// it has none. On Linux the mount point that holds the path, found by walking
// up from the absolute path (relative paths start at the working directory)
// until a mount point is met; "/" at the latest.
std::string get_drive(std::string_view path, std::string_view platform);

// Free bytes on the file system that holds `path`, which need not exist yet:
// the nearest existing ancestor is measured. On Windows a drive letter is put
// in lower case and backslashes become slashes first. The OS services give the
// free space (bytes available to unprivileged users on Linux, the disk's free
// bytes on Windows); when they give 0 on Linux, "df -Pk <mount point>" is asked.
// 0 when no existing ancestor is found or nothing can tell.
std::uint64_t get_free_disk_space(std::string_view path, const platform::OsServices& os);

// The same, asking `exists` whether a path exists.
std::uint64_t get_free_disk_space(std::string_view path, const platform::OsServices& os,
                                  const PathExists& exists);

// The bytes available in the output of "df -Pk": the fourth column of the
// second line, times 1024; none when the output does not hold a number there.
std::optional<std::uint64_t> parse_df_available(std::string_view df_output);

}  // namespace velmor
