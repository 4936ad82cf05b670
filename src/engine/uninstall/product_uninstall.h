#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/options.h"
#include "engine/core/user_interface.h"
#include "engine/platform/environment.h"
#include "engine/platform/os_services.h"
#include "engine/uninstall/program_runner.h"
#include "engine/uninstall/uninstall_log.h"

namespace velmor {

// Which front-end an uninstallation runs for: the wizard shows a busy dialog
// while a product is removed, the command line only logs.
enum class FrontEnd { command_line, wizard };

using SleepFor = std::function<void(std::chrono::milliseconds)>;

// What an uninstallation takes from the machine and the front-end. Empty fields
// are the running machine's own; tests give their own to run the Windows flow on
// a simulated system without real waits.
struct UninstallHost {
  platform::OsServices* os = nullptr;  // registry and running programs; not owned
  UserInterface* ui = nullptr;         // questions, boxes and the busy dialog; not owned
  ProgramRunner* runner = nullptr;     // runs a product's own uninstaller; not owned
  SleepFor sleep;                      // the wait between looks at the running programs
  Environment environment;             // HOME
};

// A path in the form of the platform word as this machine's file functions take
// it. A Windows path can only meet this machine in the tests' simulated Windows,
// whose drive is the disk with slashes for backslashes.
std::string local_disk_path(const std::string& platform, const std::string& path);

// Everything the removal of one product works with.
struct ProductUninstall {
  const Options& options;
  std::string product;      // catalogue key
  std::string version;      // the existing installation's version
  std::string install_dir;  // the installation directory, in the platform's form
  UninstallLog log;
  FrontEnd front_end;
  UninstallHost host;
  std::string product_name;                 // display name
  std::optional<std::string> instanceguid;  // marker file path given by the caller

  const std::string& platform() const { return options.platform; }
  bool is_10_0() const;
  // The product's directory: the installation directory joined with its folder.
  std::string product_dir() const;
  // The marker file: the path given (a relative one below the installation
  // directory), else the catalogue's, else the fixed marker of older releases;
  // empty when none is known.
  std::string marker_path() const;
  // A path of the platform's form as this machine's file functions take it.
  std::string local(const std::string& path) const;
  // The busy dialog "Please wait while %s is uninstalled." in the wizard; none
  // on the command line.
  std::unique_ptr<BusyNotice> busy_dialog() const;
  // The failure text `uninstall_failed2` for this product.
  std::string failed_text() const;
};

}  // namespace velmor
