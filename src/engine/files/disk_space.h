#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/platform/context.h"
#include "engine/platform/disk_info.h"
#include "engine/platform/file_system.h"
#include "engine/platform/process_table.h"

namespace velmor {

// On Windows the drive of a path: its letter and colon, or the empty text when
// it has none. On Linux the mount point that holds the path, found by walking
// up from the absolute path (relative paths start at the working directory)
// until a mount point is met; "/" at the latest.
std::string get_drive(std::string_view path, std::string_view platform);

// Free bytes on the file system that holds `path`, which need not exist yet:
// the nearest existing ancestor is measured. On Windows a drive letter is put
// in lower case and backslashes become slashes first. The context's OS services
// give the free space (bytes available to unprivileged users on Linux, the disk's
// free bytes on Windows); when they give 0 on Linux, "df -Pk <mount point>" is
// asked, and on Windows the command interpreter's "dir" of the drive
// (parse_dir_free_bytes). 0 when no existing ancestor is found or nothing can tell.
std::uint64_t get_free_disk_space(std::string_view path, const platform::Context& context);

// The same for the platform word, with only the services it needs: the file
// system that tells which ancestors exist, the free space of the disks and, for
// the Windows fall-back, the command lines (none: no fall-back).
std::uint64_t get_free_disk_space(std::string_view path, std::string_view platform,
                                  const platform::DiskInfo& disks, const platform::FileSystem& files,
                                  platform::ProcessTable* commands = nullptr);

// The bytes available in the output of "df -Pk": the fourth column of the
// second line, times 1024; none when the output does not hold a number there.
std::optional<std::uint64_t> parse_df_available(std::string_view df_output);

// The free bytes in the output of the command interpreter's "dir": the third
// blank-separated word of the last line, its digits only ("12,345,678" reads
// 12345678); none when that line has no such word or it holds no digits.
std::optional<std::uint64_t> parse_dir_free_bytes(std::string_view dir_output);

}  // namespace velmor
