#include "engine/inspect/directory_listing.h"

#include <cstring>
#include <filesystem>

#include "engine/inspect/listing_format.h"
#include "engine/platform/appending_file.h"
#include "engine/platform/file_tree.h"

namespace velmor {

bool list_directory(const std::string& path, const std::string& logfile, const DebugLine& debug) {
  int error = 0;
  auto file = platform::AppendingFile::open(logfile, error);
  if (!file) {
    debug("Failed to open file for write.");
    debug(std::strerror(error));
    return false;
  }
  // Paths are written with the listed root removed; the walk joins names to the root
  // without a trailing separator, so what is left begins with one. A root that is the
  // top of a file system ("/", "C:\") keeps its separator, which then begins each path.
  const auto is_separator = [](char c) { return c == '/' || c == std::filesystem::path::preferred_separator; };
  std::string root = path;
  while (!std::filesystem::path(root).relative_path().empty() && is_separator(root.back())) root.pop_back();
  const size_t cut = !root.empty() && is_separator(root.back()) ? root.size() - 1 : root.size();

  std::string line;
  int write_error = 0;
  auto visit = [&](const platform::TreeEntry& entry) {
    switch (entry.kind) {
      case platform::TreeEntryKind::file:
        line.clear();
        append_listing_line(line, entry.facts, std::string_view(*entry.path).substr(cut));
        write_error = file->write(line);
        return write_error == 0;
      case platform::TreeEntryKind::unexaminable:
      case platform::TreeEntryKind::unreadable_directory:
        debug(stat_error(*entry.path, entry.error_number));
        debug(std::strerror(entry.error_number));
        return true;
      case platform::TreeEntryKind::link_to_directory:
        return true;
    }
    return true;
  };
  if (!platform::walk_tree(root, visit, error)) {
    debug(stat_error(root, error));
    debug(std::strerror(error));
  }
  if (write_error == 0) write_error = file->close();
  if (write_error != 0) {
    debug("Failure to write to file:" + logfile);
    debug(std::strerror(write_error));
    return false;
  }
  return true;
}

}  // namespace velmor
