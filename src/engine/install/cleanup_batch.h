#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/environment.h"
#include "engine/platform/file_system.h"
#include "engine/platform/os_services.h"

namespace velmor {

// The Windows batch files that remove an installer's files once the installer has
// ended: the running program cannot delete itself, so a hidden batch file waits
// about 30 seconds, removes what it was given and finally deletes itself.

// File name of the clean-up batch file.
inline constexpr const char* CLEANUP_BATCH_FILE = "uninstall.bat";

// A path as one double-quoted word of a batch line. '%' is doubled, because the
// command interpreter expands "%NAME%" even inside quotes and a directory name
// could otherwise make the line act on another directory. None for a path that
// no quoting can carry: one holding a double quote or a line break.
std::optional<std::string> batch_quoted(std::string_view path);

// Where the batch file goes: the directory named by TMP, else by TEMP, else
// `fallback_dir`. A variable holding the empty text counts as unset.
std::string batch_file_dir(const Environment& env, const std::string& fallback_dir);

// The lines of a batch file: "@echo off", the wait "ping -n 30 127.0.0.1>nul",
// `commands`, and "del" with the batch file's own path, joined by CR LF, the last
// line without a line break.
std::vector<std::string> self_deleting_batch_lines(const std::vector<std::string>& commands,
                                                   const std::string& quoted_batch_path);
std::string join_batch_lines(const std::vector<std::string>& lines);

// Writes the batch file as a new file (an entry already at that path is neither
// followed nor replaced) at `path`, a Windows path of the file system `files`.
// Returns an empty text, or why it could not be written.
std::string write_batch_file(const platform::FileSystem& files, const std::string& path,
                             const std::vector<std::string>& lines);

// Starts the batch file hidden in its own directory, without waiting for it.
bool start_batch_file(platform::OsServices& os, const std::string& path, const std::string& dir);

}  // namespace velmor
