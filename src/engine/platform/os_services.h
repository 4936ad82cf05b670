#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/platform/run_capture.h"

namespace velmor::platform {

// What the log header says about the machine. Empty optionals are facts the
// system could not tell.
struct SystemDescription {
  std::string platform_word;  // "linux" or "windows"
  // Linux
  std::optional<std::string> distribution;       // name, version and code name joined by blanks
  std::optional<std::string> platform_info;      // the system's platform description
  std::optional<std::string> base_distribution;  // name, version and code name, when derived
  std::string libc;                              // C library name and version, e.g. "glibc 2.36"
  std::string kernel_release;
  // Windows
  std::string windows_version;                   // the system's version text
  std::vector<std::string> windows_os_version;   // release, version, service pack, processor type
  // Both
  std::string processor;
};

enum class RegistryView { view32, view64 };

struct RunningProgram {
  int pid = 0;
  std::string name;          // executable base name
  std::string command_line;  // arguments joined by blanks
};

// The operating-system services the installer needs, behind one interface so that
// the Windows flows can run in tests on Linux against a simulated system.
class OsServices {
 public:
  virtual ~OsServices() = default;

  // "linux" or "windows".
  virtual std::string platform_word() const = 0;

  // Whether the operating system is 64-bit.
  virtual bool is_64bit() const = 0;

  // Read-only registry below HKEY_LOCAL_MACHINE. `key` uses backslashes.
  virtual std::optional<std::string> registry_value(RegistryView view, const std::string& key,
                                                    const std::string& name) const = 0;
  virtual std::vector<std::string> registry_subkeys(RegistryView view,
                                                    const std::string& key) const = 0;

  // A shell special folder ("AllUsersPrograms", "AllUsersDesktop"); none when unknown.
  virtual std::optional<std::string> special_folder(const std::string& name) const = 0;

  // Creates a ".lnk" shortcut; false when it cannot be created.
  virtual bool create_shortcut(const std::string& link_path, const std::string& target,
                               const std::string& arguments,
                               const std::string& working_dir) = 0;

  // The programs running now.
  virtual std::vector<RunningProgram> running_programs() const = 0;

  // Free bytes on the file system holding an existing path, from the system call;
  // 0 when the system cannot tell (the caller then falls back to a command).
  virtual std::uint64_t free_disk_space(const std::string& existing_path) const = 0;

  virtual SystemDescription system_description() const = 0;

  // Asks the system to restart; false when it refused.
  virtual bool restart() = 0;

  // Starts a program hidden and detached, without waiting; false when it could not start.
  virtual bool start_hidden_detached(const std::vector<std::string>& argv,
                                     const std::string& working_dir) = 0;

  // Windows: starts a command line as a program, without a command interpreter
  // and with its window hidden, waits for it and returns its standard output and
  // standard error together in `out`. When it cannot be started, `started` is
  // false and `error` holds the system's error text. Linux runs commands as
  // argument vectors instead and answers that nothing was started.
  virtual CapturedRun run_command_line(const std::string& command_line);

  // The path that this process's file functions take for `path`, a path in the
  // form of this system's platform word. A real machine answers `path` itself.
  virtual std::string local_path(const std::string& path) const { return path; }
};

// The services of the machine this program runs on.
std::unique_ptr<OsServices> make_native_os_services();

}  // namespace velmor::platform
