// The services of the Windows machine this program runs on, each from the system's
// own calls with UTF-16 text at the boundary: the registry in both views, the
// shell's folders and ".lnk" shortcuts, the process table, free space, the facts
// of the log header and the restart.

#include <windows.h>

#include "engine/platform/native_platform.h"
#include "engine/platform/os_services.h"
#include "engine/platform/processes_win32.h"
#include "engine/platform/registry_win32.h"
#include "engine/platform/shell_win32.h"
#include "engine/platform/system_facts_win32.h"
#include "engine/platform/win32_support.h"

namespace velmor::platform {
namespace {

class WindowsOsServices : public OsServices {
 public:
  std::string platform_word() const override { return "windows"; }

  bool is_64bit() const override { return velmor::is_64bit(); }

  std::optional<std::string> registry_value(RegistryView view, const std::string& key,
                                            const std::string& name) const override {
    return read_registry_value(view, key, name);
  }
  std::vector<std::string> registry_subkeys(RegistryView view, const std::string& key) const override {
    return read_registry_subkeys(view, key);
  }

  std::optional<std::string> special_folder(const std::string& name) const override {
    return shell_special_folder(name);
  }

  bool create_shortcut(const std::string& link_path, const std::string& target, const std::string& arguments,
                       const std::string& working_dir) override {
    return save_shell_shortcut(link_path, {target, arguments, working_dir});
  }

  std::vector<RunningProgram> running_programs() const override { return list_windows_processes(); }

  bool start_hidden_detached(const std::vector<std::string>& argv, const std::string& working_dir) override {
    return start_windows_hidden_detached(argv, working_dir);
  }

  // The disk's whole free space, not the part the caller's quota leaves it.
  std::uint64_t free_disk_space(const std::string& existing_path) const override {
    ULARGE_INTEGER total_free{};
    if (!GetDiskFreeSpaceExW(win32::widen(existing_path).c_str(), nullptr, nullptr, &total_free)) return 0;
    return total_free.QuadPart;
  }

  SystemDescription system_description() const override { return windows_system_description(); }

  std::optional<std::string> restart(const RestartRequest& request) override {
    return request_windows_restart(request);
  }
};

}  // namespace

CapturedRun ProcessTable::run_command_line(const std::string& command_line) {
  return run_windows_command_line(command_line);
}

std::unique_ptr<OsServices> make_native_os_services() { return std::make_unique<WindowsOsServices>(); }

}  // namespace velmor::platform
