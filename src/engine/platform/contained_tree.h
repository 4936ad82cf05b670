#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmor {

// What an entry below the root is, looked at without following links.
enum class EntryKind {
  missing,       // nothing there (also: a directory on the way is missing or a file)
  file,          // a regular file, or a device, pipe or socket
  link,          // a symbolic link, whatever it points to
  directory,
  through_link,  // a directory on the way is a symbolic link: the entry is out of reach
};

// Outcome of removing a directory only when it is empty.
enum class DirRemoval { removed, not_empty, missing, failed };

// A directory tree that file operations never leave.
//
// Paths inside the tree are relative to its root: components joined by "/", the
// empty text for the root itself. `resolve` turns a path from outside input (an
// absolute path, or one relative to a directory of the tree) into that form and
// refuses every path that lies outside the root, whether absolute elsewhere or
// climbing out with "..".
//
// Every operation then reaches its entry by opening the directories on the way
// one at a time from the root, never following a symbolic link. A link on the way
// makes the entry unreachable (EntryKind::through_link); a link at the end is acted
// on itself, never on what it points to. Because the directories stay open while
// they are worked in, a directory replaced by a link meanwhile cannot lead an
// operation out of the tree either. The root itself may be reached through links:
// that is the user's choice of directory.
//
// The directories opened last are kept open, so a long list of paths that share
// their directories costs one open per directory change, not one per component.
// Not for use by several threads at once.
class ContainedTree {
 public:
  // Opens the root directory; none, with the reason in `error`, when it cannot be
  // opened as a directory.
  static std::unique_ptr<ContainedTree> open(const std::string& root, std::string& error);

  ~ContainedTree();
  ContainedTree(const ContainedTree&) = delete;
  ContainedTree& operator=(const ContainedTree&) = delete;

  // The root as given, made absolute and normalised by name.
  const std::string& root() const { return root_; }

  // The path relative to the root that `path` names, or none when it lies outside
  // the root (or is empty, or holds a NUL byte, which names nothing). An absolute
  // path must begin with the root as given or with the root's real path (an
  // installer may have written either); a relative one is taken below `base`, a
  // path relative to the root. "." and ".." segments
  // and repeated slashes are resolved by name, which never leaves the root, since
  // the result is afterwards reached without following links.
  std::optional<std::string> resolve(std::string_view path, std::string_view base = {}) const;

  // The root joined with a relative path, for messages.
  std::string absolute(std::string_view rel) const;

  EntryKind kind(const std::string& rel);

  // Removes a file or a link (a file is made writable by its owner first). 0 on
  // success, also when there is nothing there; otherwise the error number.
  // EINVAL for the root, ELOOP when a link lies on the way.
  int remove_file(const std::string& rel);

  // Removes the entry with everything below it, never following a link, entries
  // made writable first (files/remove_tree). 0 on success or when there is nothing
  // there; otherwise the error number of the last failure. EINVAL for the root,
  // ELOOP when a link lies on the way.
  int remove_tree(const std::string& rel);

  // Removes a directory only when it is empty. A link, a file or the root itself
  // is never removed (not_empty); `error` receives the error number of a failure.
  DirRemoval remove_dir_if_empty(const std::string& rel, int* error = nullptr);

  // Removes the directory `rel` when it is empty, then each parent it leaves
  // empty, up to but never including the root. Levels of `rel` that are missing
  // are passed over at once (the climb starts at the deepest directory that is
  // there); a link or a file on the way, a directory that is not empty, and one
  // for which `keep` (given the path relative to the root) answers true end the
  // climb. The whole climb opens each directory once, so a path thousands of
  // levels deep costs time in proportion to its length. 0, or the error number of
  // the removal that failed with `failed` set to the directory.
  int remove_empty_dirs_upward(const std::string& rel, const std::function<bool(std::string_view)>& keep,
                               std::string* failed = nullptr);

  // The names of a directory's entries, sorted; none when it is not a directory
  // reachable without links or cannot be read.
  std::optional<std::vector<std::string>> list(const std::string& rel);

  // Adds the owner's write permission to the directory and every directory below
  // it, never following a link. 0 or the error number of the last failure.
  int add_owner_write_to_dirs(const std::string& rel);

 private:
  ContainedTree(int root_fd, std::string root, std::string real_root);

  // Opens the directories on the way to `rel` and gives the descriptor of the one
  // that holds it (owned by the cache) and the entry's name. -1 with `error` set
  // (ELOOP for a link on the way, ENOENT for a missing or non-directory part, EINVAL
  // for the root).
  int parent_of(const std::string& rel, std::string& name, int& error);
  // Closes the cached directories from position `depth` down.
  void drop_cache_from(std::size_t depth);
  // Forgets cached directories at or below `rel`, which is being removed.
  void forget(const std::string& rel);

  int root_fd_;
  std::string root_;
  std::string real_root_;
  std::vector<std::pair<std::string, int>> chain_;  // open directories below the root
};

}  // namespace velmor
