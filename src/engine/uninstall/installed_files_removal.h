#pragma once

#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "engine/platform/contained_tree.h"
#include "engine/uninstall/uninstall_log.h"

namespace velmor {

// The paths that existed before a product was installed and must survive its
// removal: the lines of its existing-files list. Membership is a hash look-up, by
// the line as written and by the path it names inside the installation, so a list
// of any length costs one look-up per installed line.
class ExistingFiles {
 public:
  // Reads the list; a list that does not exist is empty. Lines are taken without
  // their line end; relative lines are below `base` (relative to the tree's root).
  void load(std::istream& list, const ContainedTree& tree, const std::string& base);

  // Whether the installed-files line `line` (without its line end), naming `rel`
  // inside the installation, is one of them.
  bool contains(const std::string& line, const std::string& rel) const;
  // Whether the directory `rel` is one of them: it is never removed when emptied.
  bool contains_dir(const std::string& rel) const { return paths_.count(rel) != 0; }
  bool empty() const { return paths_.empty(); }

 private:
  std::unordered_set<std::string> lines_;
  std::unordered_set<std::string> paths_;
};

// Removes what a product's installer listed, inside one installation directory
// (the tree's root) and nowhere else.
//
// - A line naming a path outside the installation (absolute elsewhere, climbing out
//   with "..") or reached through a symbolic link is logged and skipped; a link is
//   removed itself, never followed.
// - A file or link is removed; a directory only when it is empty.
// - Directories emptied by the removal are removed upward, up to but never
//   including the installation directory, and never a directory the
//   existing-files list names.
// - A path that is already gone is no error, so an uninstallation that stopped
//   half-way can be run again and finishes the job.
class InstalledFilesRemoval {
 public:
  // `step` is called after every 101 lines handled (the busy dialog's pace).
  InstalledFilesRemoval(ContainedTree& tree, UninstallLog log,
                        std::function<void()> step = nullptr);

  // Removes every line of `installed` that is not in `existing`, in order, with
  // the paths relative to `base` (relative to the root) for relative lines. The
  // line naming `deferred` (the product's marker file) is kept for the caller to
  // remove last, so the product still counts as installed until everything else
  // is gone. Stops at the first failure ("Failed to remove file : %s"); the
  // directories emptied until then are still removed. False on a failure.
  bool remove_listed(std::istream& installed, const ExistingFiles& existing,
                     const std::string& base, const std::optional<std::string>& deferred);

  // Removes a file, a link or a directory tree (entries made writable first), then
  // the directories it leaves empty. `path` is absolute or relative to the
  // installation directory. A path outside the installation or behind a link is
  // logged and skipped (true). False, with "Failed to remove file : %s" logged,
  // when it could not be removed.
  bool remove_file(const std::string& path);

  // Removes the directory when it is empty and climbs: each parent left empty is
  // removed too, up to the installation directory, which stays. A directory that
  // is not empty ends the climb. False, with "Failed to remove empty dir : %s"
  // logged, when an empty directory could not be removed.
  bool remove_empty_dir(const std::string& path);

  // Whether the last remove_listed met the line of its deferred path.
  bool deferred_seen() const { return deferred_seen_; }

  // Lines skipped because they lie outside the installation or behind a link.
  int skipped() const { return skipped_; }

 private:
  // What `rel` is when it may be acted on; none, logged, when it lies outside the
  // installation, is the installation directory itself or lies behind a link.
  std::optional<EntryKind> reachable(const std::string& line, const std::optional<std::string>& rel);
  std::string shown(const std::string& rel) const { return tree_.absolute(rel); }
  // The climb of remove_empty_dir from `rel`, stopping below a directory of `existing`.
  bool climb(const std::string& rel, const ExistingFiles* existing);

  ContainedTree& tree_;
  UninstallLog log_;
  std::function<void()> step_;
  int skipped_ = 0;
  bool deferred_seen_ = false;
};

}  // namespace velmor
