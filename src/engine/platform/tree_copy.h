#pragma once

#include <functional>
#include <string>
#include <vector>

namespace velmor::platform {

// What bringing a copy of a directory tree up to date did.
struct TreeCopyOutcome {
  int copied = 0;                     // files written (missing or different)
  int unchanged = 0;                  // files already the same (size and modification time)
  std::vector<std::string> failures;  // "<path>: <reason>", one per file or directory not copied
};

// Makes `destination` hold a complete copy of every file below `source`, and
// leaves alone what is there already and the same.
//
// - A file of the copy counts as the same when it is a regular file with the
//   source file's size and modification time (the copy is given the source's
//   time); any other file is copied again, missing ones too.
// - Each file is written to a new file created exclusively beside its place
//   (".<name>.new-<pid>-<random>", never through a link), flushed to disk and
//   then renamed over it: a copy stopped at any moment (killed, full disk) leaves
//   each file either as it was or whole, and the next call completes it.
// - `destination`, the directories above it and those below it are created when missing
//   (mode 0755); one of them that is a link or not a directory is not written
//   through: the files below it are failures. `destination` itself must not be a
//   link.
// - Links to directories in the source are not followed; a link to a file is
//   copied as the file it names. Files for which `skip` (given the path relative
//   to `source`, components joined by "/") answers true are left out.
// Files the copy holds and the source does not are kept.
TreeCopyOutcome update_tree_copy(const std::string& source, const std::string& destination,
                                 const std::function<bool(const std::string& rel)>& skip = nullptr);

}  // namespace velmor::platform
