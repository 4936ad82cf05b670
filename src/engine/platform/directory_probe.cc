/*
 * Answers whether a directory path can be used for writing, or what blocks it. Where the path
 * itself is missing, each function climbs from its absolute form to the nearest entry that exists.
 * The climbs use symlink_status, so a dangling link stops them, while fs::status follows links to
 * judge what they lead to. Only can_write_or_create_directory changes the disk; the other two just
 * look.
 */
#include "engine/platform/directory_probe.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "engine/platform/fs_path.h"
#include "engine/platform/permissions.h"

namespace velmor::platform {

namespace fs = std::filesystem;

bool can_write_or_create_directory(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::absolute(fs_path(path), error);
  if (error) return false;
  const fs::file_status status = fs::status(target, error);
  if (fs::exists(status)) return fs::is_directory(status) && is_writable(utf8_text(target));

  // The directories that do not exist yet, outermost first.
  std::vector<fs::path> missing;
  // With only /a present, /a/b/c yields /a/b, then /a/b/c, the order in which they can be created.
  for (fs::path dir = target; !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(fs::symlink_status(dir, error))) break;
    missing.insert(missing.begin(), dir);
    if (dir == dir.parent_path()) break;
  }
  // A link that leads nowhere is not a directory to create.
  if (missing.empty()) return false;
  std::vector<fs::path> created;
  bool ok = true;
  for (const fs::path& dir : missing) {
    // A directory that already exists gives false without an error, so one that another process
    // made since the climb fails the probe and is not recorded for removal.
    if (!fs::create_directory(dir, error) || error) {
      ok = false;
      break;
    }
    created.push_back(dir);
  }
  // Only what was made here goes, innermost first; a directory someone filled in
  // the meantime stays (remove refuses a directory that is not empty).
  for (auto it = created.rbegin(); it != created.rend(); ++it) fs::remove(*it, error);
  return ok;
}

std::optional<std::string> directory_write_problem(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::absolute(fs_path(path), error);
  if (error) return "'" + path + "' cannot be resolved: " + error.message();
  fs::path existing = target;
  while (!fs::exists(fs::symlink_status(existing, error))) {
    if (existing == existing.parent_path()) return "no part of '" + path + "' exists";
    existing = existing.parent_path();
  }
  const std::string named = utf8_text(existing);
  // If /a is the nearest existing entry and is read-only, /a/b gives "'/a' is not writable, so
  // '/a/b' cannot be created".
  const std::string because = existing == target ? "" : ", so '" + utf8_text(target) + "' cannot be created";
  if (!fs::is_directory(fs::status(existing, error))) return "'" + named + "' is not a directory" + because;
  if (!is_writable(named)) return "'" + named + "' is not writable" + because;
  return std::nullopt;
}

std::optional<std::string> file_in_the_way(const std::string& path) {
  std::error_code error;
  const fs::path target = fs::absolute(fs::path(path), error);
  if (error) return std::nullopt;
  for (fs::path dir = target; !dir.empty(); dir = dir.parent_path()) {
    if (fs::exists(fs::symlink_status(dir, error))) {
      const fs::file_status status = fs::status(dir, error);
      // For /a/b/c where /a/b is a file, this returns /a/b; a dangling link yields none.
      if (fs::exists(status) && !fs::is_directory(status)) return dir.string();
      return std::nullopt;
    }
    if (dir == dir.parent_path()) break;
  }
  return std::nullopt;
}

}  // namespace velmor::platform
