#pragma once

#include <optional>
#include <string>
#include <vector>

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

// A request to restart the local machine: the notice shown to logged-on users,
// the delay before the shutdown begins, whether programs with unsaved work are
// closed by force, and whether the machine starts again afterwards.
struct RestartRequest {
  std::string message = "Rebooting...";
  int delay_seconds = 30;
  bool force_applications_closed = false;
  bool reboot_after_shutdown = true;

  bool operator==(const RestartRequest&) const = default;
};

// What the system tells about itself, and its restart.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;

  // "linux" or "windows".
  virtual std::string platform_word() const = 0;

  // Whether the operating system is 64-bit.
  virtual bool is_64bit() const = 0;

  virtual SystemDescription system_description() const = 0;

  // Asks the system to restart as `request` says. None when the request was
  // accepted; otherwise the system's text saying why it was refused.
  virtual std::optional<std::string> restart(const RestartRequest& request) = 0;
};

}  // namespace velmor::platform
