#include "engine/uninstall/installed_files_removal.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/util/text_util.h"

namespace velmor {
namespace {

// Lines handled between two steps of the busy dialog.
constexpr int LINES_PER_STEP = 101;

// A line without its line end ("\n" is already gone; a "\r" may remain).
std::string without_line_end(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string parent_of(const std::string& rel) {
  const auto slash = rel.rfind('/');
  return slash == std::string::npos ? std::string() : rel.substr(0, slash);
}

std::size_t depth_of(const std::string& rel) {
  return rel.empty() ? 0 : 1 + static_cast<std::size_t>(std::count(rel.begin(), rel.end(), '/'));
}

}  // namespace

void ExistingFiles::load(std::istream& list, const ContainedTree& tree, const std::string& base) {
  std::string line;
  while (std::getline(list, line)) {
    std::string raw = without_line_end(std::move(line));
    const std::string_view path = trim(raw);
    if (!path.empty()) {
      if (auto rel = tree.resolve(path, base)) paths_.insert(std::move(*rel));
    }
    lines_.insert(std::move(raw));
  }
}

bool ExistingFiles::contains(const std::string& line, const std::string& rel) const {
  return lines_.count(line) != 0 || paths_.count(rel) != 0;
}

InstalledFilesRemoval::InstalledFilesRemoval(ContainedTree& tree, UninstallLog log,
                                             std::function<void()> step)
    : tree_(tree), log_(log), step_(std::move(step)) {}

std::optional<EntryKind> InstalledFilesRemoval::reachable(const std::string& line,
                                                          const std::optional<std::string>& rel) {
  if (!rel) {
    log_.info("Skipping " + line + ": it lies outside the installation directory " + tree_.root());
  } else if (rel->empty()) {
    log_.info("Skipping " + line + ": it is the installation directory itself");
  } else if (const EntryKind kind = tree_.kind(*rel); kind == EntryKind::through_link) {
    log_.info("Skipping " + line + ": it is reached through a symbolic link");
  } else {
    return kind;
  }
  ++skipped_;
  return std::nullopt;
}

bool InstalledFilesRemoval::remove_listed(std::istream& installed, const ExistingFiles& existing,
                                          const std::string& base,
                                          const std::optional<std::string>& deferred) {
  // Directories to climb out of once the files are gone, each with whether the list
  // named it (an empty listed directory that cannot be removed is a failure; a
  // parent that stays is not). Climbing once at the end, deepest first, leaves the
  // same tree as climbing after every file, at a fraction of the system calls.
  std::unordered_map<std::string, bool> climbs;
  deferred_seen_ = false;
  bool ok = true;
  int handled = 0;
  std::string line;
  while (std::getline(installed, line)) {
    if (++handled % LINES_PER_STEP == 0 && step_) step_();
    const std::string raw = without_line_end(std::move(line));
    const std::string path(trim(raw));
    if (path.empty()) continue;
    const std::optional<std::string> rel = tree_.resolve(path, base);
    if (existing.contains(raw, rel.value_or(std::string()))) continue;
    if (deferred && rel == deferred) {
      deferred_seen_ = true;
      continue;
    }
    const std::optional<EntryKind> found = reachable(path, rel);
    if (!found) continue;
    const EntryKind kind = *found;
    if (kind == EntryKind::directory) {
      climbs[*rel] = true;
      continue;
    }
    if (kind == EntryKind::file || kind == EntryKind::link) {
      if (const int error = tree_.remove_file(*rel); error != 0) {
        log_.info("Failed to remove file : " + shown(*rel) + " (" + std::strerror(error) + ")");
        ok = false;
        break;
      }
    }
    // Also for a path already gone: a removal that stopped before its climb is
    // finished by the next run.
    climbs.try_emplace(parent_of(*rel), false);
  }

  // Deepest first, each depth counted once (not in every comparison).
  struct Climb {
    std::size_t depth;
    const std::string* dir;
    bool listed;
  };
  std::vector<Climb> order;
  order.reserve(climbs.size());
  for (const auto& [dir, listed] : climbs) order.push_back({depth_of(dir), &dir, listed});
  std::sort(order.begin(), order.end(), [](const Climb& a, const Climb& b) {
    return a.depth != b.depth ? a.depth > b.depth : *a.dir < *b.dir;
  });
  for (const Climb& entry : order) {
    if (!climb(*entry.dir, &existing) && entry.listed) ok = false;
  }
  return ok;
}

bool InstalledFilesRemoval::remove_file(const std::string& path) {
  const std::optional<std::string> resolved = tree_.resolve(path);
  const std::optional<EntryKind> found = reachable(path, resolved);
  if (!found) return true;
  const std::string& rel = *resolved;
  const EntryKind kind = *found;
  if (kind == EntryKind::missing) return true;
  const int error =
      kind == EntryKind::directory ? tree_.remove_tree(rel) : tree_.remove_file(rel);
  if (error != 0) {
    log_.info("Failed to remove file : " + shown(rel) + " (" + std::strerror(error) + ")");
    return false;
  }
  climb(parent_of(rel), nullptr);
  return true;
}

bool InstalledFilesRemoval::remove_empty_dir(const std::string& path) {
  const std::optional<std::string> rel = tree_.resolve(path);
  if (!rel) return true;
  return climb(*rel, nullptr);
}

bool InstalledFilesRemoval::climb(const std::string& rel, const ExistingFiles* existing) {
  // Levels already gone are passed over at once (their parent may be left
  // empty): a line thousands of levels deep costs one walk, not one per level.
  std::function<bool(std::string_view)> keep;
  if (existing != nullptr && !existing->empty()) keep = [existing](std::string_view dir) { return existing->contains_dir(std::string(dir)); };
  std::string failed;
  if (const int error = tree_.remove_empty_dirs_upward(rel, keep, &failed); error != 0) {
    log_.info("Failed to remove empty dir : " + shown(failed) + " (" + std::strerror(error) + ")");
    return false;
  }
  return true;
}

}  // namespace velmor
