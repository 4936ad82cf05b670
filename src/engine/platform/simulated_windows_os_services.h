#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/platform/os_services.h"

namespace velmor::platform {

// A Windows machine for tests on Linux: an in-memory registry with a 32-bit and
// a 64-bit view that the test fills, directories on disk standing in for the
// shell's special folders, shortcuts written as small text files, and a
// scripted list of running programs, free space and system description. A
// restart or a hidden start is recorded, never performed.
class SimulatedWindowsOsServices : public OsServices {
 public:
  // What a simulated shortcut file records.
  struct Shortcut {
    std::string target;
    std::string arguments;
    std::string working_dir;
  };

  struct StartedProgram {
    std::vector<std::string> argv;
    std::string working_dir;
  };

  // `root` is an existing directory on disk; the special folders
  // "AllUsersPrograms" and "AllUsersDesktop" are created below it.
  explicit SimulatedWindowsOsServices(const std::string& root);

  // --- Set-up by the test.
  // Registry keys and value names match without regard to case, as in Windows;
  // a key's parents come into existence with it. The empty name is the key's default value.
  void set_registry_value(RegistryView view, const std::string& key, const std::string& name,
                          const std::string& value);
  void add_registry_key(RegistryView view, const std::string& key);
  // Makes a special folder resolve to `path`, or to nothing.
  void set_special_folder(const std::string& name, std::optional<std::string> path);
  void set_64bit(bool is_64bit);
  void set_running_programs(std::vector<RunningProgram> programs);
  // Free space of every path, and of the paths below `path_prefix` (the
  // longest matching prefix wins; case and separator kind do not matter).
  void set_free_disk_space(std::uint64_t bytes);
  void set_free_disk_space(const std::string& path_prefix, std::uint64_t bytes);
  void set_system_description(SystemDescription description);
  // What restart() answers: none (accepted, the default) or the refusal's text.
  void set_restart_refusal(std::optional<std::string> reason);
  // What start_hidden_detached() answers (true by default).
  void set_start_result(bool started);
  // What run_command_line() answers for every command line (by default: started,
  // exit code 0, no output).
  void set_command_result(CapturedRun result);

  // --- What the code under test did.
  std::vector<RestartRequest> restart_requests() const;
  std::vector<StartedProgram> started_programs() const;
  std::vector<std::string> command_lines_run() const;
  // The path on disk of a path that a caller built with Windows separators
  // below a special folder: backslashes become slashes.
  static std::string disk_path(std::string_view path);
  // Reads back a shortcut written by create_shortcut; none when there is none.
  static std::optional<Shortcut> read_shortcut(const std::string& link_path);

  // --- OsServices
  std::string platform_word() const override { return "windows"; }
  bool is_64bit() const override;
  std::optional<std::string> registry_value(RegistryView view, const std::string& key,
                                            const std::string& name) const override;
  std::vector<std::string> registry_subkeys(RegistryView view,
                                            const std::string& key) const override;
  std::optional<std::string> special_folder(const std::string& name) const override;
  // Writes the record at `link_path` (replacing an older one) when its folder
  // exists, as the shell does; false otherwise.
  bool create_shortcut(const std::string& link_path, const std::string& target,
                       const std::string& arguments, const std::string& working_dir) override;
  std::vector<RunningProgram> running_programs() const override;
  std::uint64_t free_disk_space(const std::string& existing_path) const override;
  SystemDescription system_description() const override;
  std::optional<std::string> restart(const RestartRequest& request) override;
  bool start_hidden_detached(const std::vector<std::string>& argv,
                             const std::string& working_dir) override;
  // Records the command line and answers the scripted result.
  CapturedRun run_command_line(const std::string& command_line) override;

 private:
  struct RegistryKey {
    std::string name;                           // last segment as first written
    std::map<std::string, std::string> values;  // by lower-case value name
  };
  using RegistryTree = std::map<std::string, RegistryKey>;  // by lower-case normalised path

  RegistryTree& registry(RegistryView view);
  const RegistryTree& registry(RegistryView view) const;
  RegistryKey& ensure_key(RegistryView view, const std::string& key);

  mutable std::mutex mutex_;
  RegistryTree registry32_;
  RegistryTree registry64_;
  std::map<std::string, std::optional<std::string>> special_folders_;
  bool is_64bit_ = true;
  std::vector<RunningProgram> running_programs_;
  std::uint64_t default_free_space_ = 0;
  std::map<std::string, std::uint64_t> free_space_by_prefix_;
  SystemDescription description_;
  std::optional<std::string> restart_refusal_;
  bool start_result_ = true;
  std::vector<RestartRequest> restart_requests_;
  std::vector<StartedProgram> started_;
  CapturedRun command_result_{true, 0, "", "", ""};
  std::vector<std::string> command_lines_;
};

}  // namespace velmor::platform
