#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace velmor::platform {

// What a walk found at one path below its root.
enum class TreeEntryKind {
  file,               // a file, or a link to one: `facts` describe the file itself
  link_to_directory,  // a link whose target is a directory: neither listed nor followed
  unexaminable,       // the entry could not be examined: `error_number` says why
  unreadable_directory,  // a directory whose entries could not be read: `error_number` says why
};

struct FileFacts {
  unsigned mode = 0;        // permission bits, with set-id and sticky bits
  std::uint64_t size = 0;   // bytes
  std::time_t mtime = 0;    // last modification, seconds since the epoch
};

struct TreeEntry {
  TreeEntryKind kind = TreeEntryKind::file;
  const std::string* path = nullptr;  // valid during the call only
  FileFacts facts;
  int error_number = 0;
};

// Walks the tree below `root` top-down, the way a listing reads: the entries of a
// directory first (in the order the system returns them), then each of its
// subdirectories in turn. The root itself may be a link to a directory; below it no
// link to a directory is followed, so a link loop or a link out of the tree is never
// entered. Files are examined following links (a dangling link is `unexaminable`
// with ENOENT). Entries that vanish or cannot be read during the walk are reported
// and skipped; the walk goes on. Memory grows with the depth of the tree and the
// number of subdirectories of one directory, never with the number of files.
// `visit` returns false to stop the walk. Returns false when the root itself could
// not be opened as a directory (`error_number` then says why).
bool walk_tree(const std::string& root, const std::function<bool(const TreeEntry&)>& visit,
               int& error_number);

}  // namespace velmor::platform
