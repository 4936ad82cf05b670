/*
 * Plays the part of a Windows machine from memory and a directory on disk. Setters store scripted
 * answers, the query methods return them, and the action methods record their request before
 * giving the scripted reply. One mutex guards this state: public methods that touch it take the
 * lock, while the private registry helpers expect it to be held already, since the mutex is not
 * recursive. Registry paths and free-space prefixes are normalised the same way when stored and
 * when looked up. Shortcuts bypass the lock because they live in files.
 */
#include "engine/platform/simulated_windows_os_services.h"
#include "engine/util/text_util.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace velmor::platform {
namespace {

constexpr std::string_view SHORTCUT_TARGET = "TargetPath=";
constexpr std::string_view SHORTCUT_ARGUMENTS = "Arguments=";
constexpr std::string_view SHORTCUT_WORKING_DIR = "WorkingDirectory=";

std::vector<std::string> key_segments(std::string_view key) {
  std::vector<std::string> segments;
  std::string segment;
  for (char c : key) {
    if (c == '\\') {
      if (!segment.empty()) segments.push_back(segment);
      segment.clear();
    } else {
      segment += c;
    }
  }
  if (!segment.empty()) segments.push_back(segment);
  return segments;
}

// Joins the first `count` segments with single backslashes; `count` must not exceed the number of
// segments.
std::string join_segments(const std::vector<std::string>& segments, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) path += '\\';
    path += segments[i];
  }
  return path;
}

// Lower case, slashes only, no trailing slash: the form free-space prefixes match in.
std::string space_key(std::string_view path) {
  std::string key = to_lower_ascii(path);
  std::replace(key.begin(), key.end(), '\\', '/');
  while (key.size() > 1 && key.back() == '/') key.pop_back();
  return key;
}

}  // namespace

SimulatedWindowsOsServices::SimulatedWindowsOsServices(const std::string& root) {
  for (const char* name : {"AllUsersPrograms", "AllUsersDesktop"}) {
    const std::filesystem::path folder = std::filesystem::path(root) / name;
    // Throws when a folder cannot be created, so construction fails rather than leaving a special
    // folder that is not there.
    std::filesystem::create_directories(folder);
    special_folders_[name] = folder.string();
  }
  description_.platform_word = "windows";
  description_.windows_version = "10.0.19045";
  description_.windows_os_version = {"10", "10.0.19045", "SP0", "Multiprocessor Free"};
  description_.processor = "Intel64 Family 6 Model 158 Stepping 10, GenuineIntel";
}

SimulatedWindowsOsServices::RegistryTree& SimulatedWindowsOsServices::registry(RegistryView view) {
  // The two views are separate trees: a value set in one is not seen through the other.
  return view == RegistryView::view32 ? registry32_ : registry64_;
}

const SimulatedWindowsOsServices::RegistryTree& SimulatedWindowsOsServices::registry(
    RegistryView view) const {
  return view == RegistryView::view32 ? registry32_ : registry64_;
}

// Walks down from the first segment and creates what is missing. HKLM\Software\Acme makes the
// entries hklm, hklm\software and hklm\software\acme, named HKLM, Software and Acme, and returns
// the last. The caller must hold mutex_. The reference stays valid as further keys are added,
// because std::map does not move its elements.
SimulatedWindowsOsServices::RegistryKey& SimulatedWindowsOsServices::ensure_key(
    RegistryView view, const std::string& key) {
  const auto segments = key_segments(key);
  RegistryTree& keys = registry(view);
  RegistryKey* current = nullptr;
  for (std::size_t count = 1; count <= segments.size(); ++count) {
    // An existing entry is left as it is, so a key keeps its values and the spelling it was first
    // given.
    auto [it, inserted] = keys.try_emplace(to_lower_ascii(join_segments(segments, count)));
    if (inserted) it->second.name = segments[count - 1];
    current = &it->second;
  }
  // No segments means no key to return; only an empty key or one made of backslashes gets here.
  if (current == nullptr) throw std::invalid_argument("empty registry key");
  return *current;
}

void SimulatedWindowsOsServices::set_registry_value(RegistryView view, const std::string& key,
                                                    const std::string& name,
                                                    const std::string& value) {
  std::lock_guard lock(mutex_);
  ensure_key(view, key).values[to_lower_ascii(name)] = value;
}

void SimulatedWindowsOsServices::add_registry_key(RegistryView view, const std::string& key) {
  std::lock_guard lock(mutex_);
  ensure_key(view, key);
}

void SimulatedWindowsOsServices::set_special_folder(const std::string& name,
                                                    std::optional<std::string> path) {
  std::lock_guard lock(mutex_);
  // Unlike registry names, folder names are matched with their case. Storing none hides a folder
  // that the constructor set up.
  special_folders_[name] = std::move(path);
}

void SimulatedWindowsOsServices::set_64bit(bool is_64bit) {
  std::lock_guard lock(mutex_);
  is_64bit_ = is_64bit;
}

void SimulatedWindowsOsServices::set_running_programs(std::vector<RunningProgram> programs) {
  std::lock_guard lock(mutex_);
  running_programs_ = std::move(programs);
}

void SimulatedWindowsOsServices::set_free_disk_space(std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  default_free_space_ = bytes;
}

void SimulatedWindowsOsServices::set_free_disk_space(const std::string& path_prefix,
                                                     std::uint64_t bytes) {
  std::lock_guard lock(mutex_);
  // Spellings that normalise alike share one entry, so C:\Games and c:/games/ overwrite each
  // other.
  free_space_by_prefix_[space_key(path_prefix)] = bytes;
}

void SimulatedWindowsOsServices::set_system_description(SystemDescription description) {
  std::lock_guard lock(mutex_);
  description_ = std::move(description);
}

void SimulatedWindowsOsServices::set_restart_refusal(std::optional<std::string> reason) {
  std::lock_guard lock(mutex_);
  restart_refusal_ = std::move(reason);
}

void SimulatedWindowsOsServices::set_start_result(bool started) {
  std::lock_guard lock(mutex_);
  start_result_ = started;
}

std::vector<RestartRequest> SimulatedWindowsOsServices::restart_requests() const {
  std::lock_guard lock(mutex_);
  return restart_requests_;
}

std::vector<SimulatedWindowsOsServices::StartedProgram>
SimulatedWindowsOsServices::started_programs() const {
  std::lock_guard lock(mutex_);
  return started_;
}

std::string SimulatedWindowsOsServices::disk_path(std::string_view path) {
  std::string result(path);
  std::replace(result.begin(), result.end(), '\\', '/');
  return result;
}

std::optional<SimulatedWindowsOsServices::Shortcut> SimulatedWindowsOsServices::read_shortcut(
    const std::string& link_path) {
  std::ifstream in(disk_path(link_path), std::ios::binary);
  if (!in) return std::nullopt;
  Shortcut shortcut;
  std::string line;
  // Tracks that the target line was seen rather than that it holds text: a shortcut saved with an
  // empty target still reads back, while a file without that line is not taken for a shortcut.
  bool has_target = false;
  while (std::getline(in, line)) {
    if (line.starts_with(SHORTCUT_TARGET)) {
      shortcut.target = line.substr(SHORTCUT_TARGET.size());
      has_target = true;
    } else if (line.starts_with(SHORTCUT_ARGUMENTS)) {
      shortcut.arguments = line.substr(SHORTCUT_ARGUMENTS.size());
    } else if (line.starts_with(SHORTCUT_WORKING_DIR)) {
      shortcut.working_dir = line.substr(SHORTCUT_WORKING_DIR.size());
    }
  }
  if (!has_target) return std::nullopt;
  return shortcut;
}

bool SimulatedWindowsOsServices::is_64bit() const {
  std::lock_guard lock(mutex_);
  return is_64bit_;
}

std::optional<std::string> SimulatedWindowsOsServices::registry_value(
    RegistryView view, const std::string& key, const std::string& name) const {
  std::lock_guard lock(mutex_);
  const RegistryTree& keys = registry(view);
  const auto segments = key_segments(key);
  // The path is rebuilt from its segments to get the same form ensure_key stores. A missing key
  // and a missing value both answer none.
  const auto found = keys.find(to_lower_ascii(join_segments(segments, segments.size())));
  if (found == keys.end()) return std::nullopt;
  const auto value = found->second.values.find(to_lower_ascii(name));
  if (value == found->second.values.end()) return std::nullopt;
  return value->second;
}

std::vector<std::string> SimulatedWindowsOsServices::registry_subkeys(
    RegistryView view, const std::string& key) const {
  std::lock_guard lock(mutex_);
  const auto segments = key_segments(key);
  const std::string parent = to_lower_ascii(join_segments(segments, segments.size()));
  const RegistryTree& keys = registry(view);
  // Without a parent key there are no subkeys, even when deeper keys would match.
  if (!parent.empty() && keys.find(parent) == keys.end()) return {};
  // The closing backslash keeps siblings out: for hklm\software it excludes hklm\software2. An
  // empty key gives an empty prefix, which lists the top-level keys.
  const std::string prefix = parent.empty() ? "" : parent + "\\";
  std::vector<std::string> names;
  // The map is sorted, so the paths sharing the prefix lie next to each other from lower_bound on,
  // and the loop can stop at the first that differs. The names come out in the order of their
  // lower-case paths.
  for (auto it = keys.lower_bound(prefix); it != keys.end() && it->first.starts_with(prefix); ++it) {
    // Another backslash after the prefix marks a deeper key. Below hklm\software,
    // hklm\software\acme is listed and hklm\software\acme\1.0 is passed over.
    if (it->first.find('\\', prefix.size()) == std::string::npos) names.push_back(it->second.name);
  }
  return names;
}

std::optional<std::string> SimulatedWindowsOsServices::special_folder(
    const std::string& name) const {
  std::lock_guard lock(mutex_);
  const auto found = special_folders_.find(name);
  if (found == special_folders_.end()) return std::nullopt;
  return found->second;
}

bool SimulatedWindowsOsServices::create_shortcut(const std::string& link_path,
                                                 const std::string& target,
                                                 const std::string& arguments,
                                                 const std::string& working_dir) {
  // The file holds one field per line, so a line break inside a field would be read back as a line
  // of its own.
  for (const std::string* field : {&target, &arguments, &working_dir})
    if (field->find_first_of("\r\n") != std::string::npos) return false;
  const std::filesystem::path path = disk_path(link_path);
  std::error_code error;
  // The error_code form makes a missing or unreadable folder answer false instead of throwing.
  if (!std::filesystem::is_directory(path.parent_path(), error)) return false;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << SHORTCUT_TARGET << target << '\n'
      << SHORTCUT_ARGUMENTS << arguments << '\n'
      << SHORTCUT_WORKING_DIR << working_dir << '\n';
  // Closing flushes the buffer, so a write that fails only then still shows in the stream state
  // tested next. A failed open shows there too.
  out.close();
  return static_cast<bool>(out);
}

std::vector<RunningProgram> SimulatedWindowsOsServices::running_programs() const {
  std::lock_guard lock(mutex_);
  return running_programs_;
}

std::uint64_t SimulatedWindowsOsServices::free_disk_space(const std::string& existing_path) const {
  std::lock_guard lock(mutex_);
  const std::string path = space_key(existing_path);
  std::size_t best_length = 0;
  std::uint64_t bytes = default_free_space_;
  for (const auto& [prefix, space] : free_space_by_prefix_) {
    // A prefix counts only where a path component ends: c:/games covers c:/games and c:/games/data
    // but not c:/gamesold. The test for a final slash serves the root "/", the one prefix that
    // keeps its slash.
    const bool matches =
        !prefix.empty() && path.starts_with(prefix) &&
        (path.size() == prefix.size() || prefix.back() == '/' || path[prefix.size()] == '/');
    // With c:/games at 50 bytes and c:/games/data at 20, C:\Games\Data\x gets 20 and C:\Games\y
    // gets 50. A path that no prefix covers keeps the default.
    if (matches && prefix.size() >= best_length) {
      best_length = prefix.size();
      bytes = space;
    }
  }
  return bytes;
}

SystemDescription SimulatedWindowsOsServices::system_description() const {
  std::lock_guard lock(mutex_);
  return description_;
}

std::optional<std::string> SimulatedWindowsOsServices::restart(const RestartRequest& request) {
  std::lock_guard lock(mutex_);
  // Recorded before the answer is given, so refused requests are listed as well.
  restart_requests_.push_back(request);
  return restart_refusal_;
}

bool SimulatedWindowsOsServices::start_hidden_detached(const std::vector<std::string>& argv,
                                                       const std::string& working_dir) {
  std::lock_guard lock(mutex_);
  // A start scripted to fail is recorded too.
  started_.push_back({argv, working_dir});
  return start_result_;
}

void SimulatedWindowsOsServices::set_command_result(CapturedRun result) {
  std::lock_guard lock(mutex_);
  command_result_ = std::move(result);
}

std::vector<std::string> SimulatedWindowsOsServices::command_lines_run() const {
  std::lock_guard lock(mutex_);
  return command_lines_;
}

CapturedRun SimulatedWindowsOsServices::run_command_line(const std::string& command_line) {
  std::lock_guard lock(mutex_);
  command_lines_.push_back(command_line);
  return command_result_;
}

}  // namespace velmor::platform
