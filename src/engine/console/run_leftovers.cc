/*
 * Recognises temporary files that stopped runs left in the target directory and its "installer"
 * subdirectory, and has them removed. The two public tests compare names with the known patterns
 * and serve as the filters for remove_run_leftovers, which returns the paths removed. A writer's
 * copy counts only when its process is gone.
 */
#include "engine/console/run_leftovers.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <string>

#include "engine/console/resume_journal.h"
#include "engine/inspect/inspector.h"
#include "engine/platform/leftover_files.h"
#include "engine/record/installation_record.h"

namespace velmor {

namespace {

// True for empty text, so callers check the length themselves. The cast matters because the
// character functions are undefined for negative values.
bool all_of(std::string_view text, int (*is)(int)) {
  return std::all_of(text.begin(), text.end(), [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
}

// "<prefix>XXXXXX": the six letters and digits of a name made by mkstemp.
bool is_unique_name_of(std::string_view name, const std::string& prefix) {
  if (!name.starts_with(prefix)) return false;
  const std::string_view rest = name.substr(prefix.size());
  return rest.size() == 6 && all_of(rest, std::isalnum);
}

// ".<file>.new-<pid>-<8 hex digits>" of a writer that is no longer running.
bool is_dead_writers_copy_of(std::string_view name, const std::string& file) {
  const std::string prefix = "." + file + ".new-";
  if (!name.starts_with(prefix)) return false;
  std::string_view rest = name.substr(prefix.size());
  const auto dash = rest.find('-');
  // Without a dash, or with nothing before it, there is no process number to look up.
  if (dash == std::string_view::npos || dash == 0) return false;
  const std::string_view pid_text = rest.substr(0, dash);
  const std::string_view suffix = rest.substr(dash + 1);
  if (!all_of(pid_text, std::isdigit) || suffix.size() != 8 || !all_of(suffix, std::isxdigit)) return false;
  long pid = 0;
  // A number too large for long fails here, and the file is kept.
  if (std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid).ec != std::errc()) return false;
  return !platform::process_exists(pid);
}

}  // namespace

bool is_target_leftover(std::string_view name) {
  const std::string archive = std::string(INSPECTOR_LOG) + ".zip.";
  // Adding 1 skips the journal name's own dot, since the prefix supplies one:
  // ".velmor_installer_progress.new-4711-0a1b2c3d" matches once process 4711 has ended.
  return is_unique_name_of(name, archive) || is_unique_name_of(name, "." + archive) ||
         is_dead_writers_copy_of(name, RESUME_JOURNAL_FILE + 1);
}

bool is_installer_dir_leftover(std::string_view name) { return is_dead_writers_copy_of(name, INI_FILE); }

std::vector<std::string> remove_run_leftovers(const std::string& target_dir) {
  // Paths of this machine, each joined with its own separator: they are shown to the user.
  const auto join = [](const std::string& dir, const std::string& name) {
    return (std::filesystem::path(dir) / name).string();
  };
  std::vector<std::string> removed;
  const std::string installer_dir = join(target_dir, "installer");
  for (const std::string& name : platform::remove_own_leftovers(
           target_dir, [](const std::string& n) { return is_target_leftover(n); }))
    removed.push_back(join(target_dir, name));
  for (const std::string& name : platform::remove_own_leftovers(
           installer_dir, [](const std::string& n) { return is_installer_dir_leftover(n); }))
    removed.push_back(join(installer_dir, name));
  return removed;
}

}  // namespace velmor
