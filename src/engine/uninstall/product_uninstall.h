#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/options.h"
#include "engine/core/user_interface.h"
#include "engine/platform/context.h"
#include "engine/uninstall/program_runner.h"
#include "engine/uninstall/uninstall_log.h"

namespace velmor {

// Which front-end an uninstallation runs for: the wizard shows a busy dialog
// while a product is removed, the command line only logs.
enum class FrontEnd { command_line, wizard };

// What an uninstallation takes from the machine and the front-end. Tests give
// their own context to run the Windows flow on a simulated system without real
// waits.
struct UninstallHost {
  // Registry, running programs, file system (Windows paths), waits, HOME.
  platform::Context context = platform::machine();
  UserInterface* ui = nullptr;      // questions, boxes and the busy dialog; not owned
  ProgramRunner* runner = nullptr;  // runs a product's own uninstaller; none: a child Process
};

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
  // The journal of a stopped run of this installer in the installation directory,
  // when the caller removes what that run left unfinished: it shows the directory
  // to be an installation before any record or marker is there.
  std::string run_journal = {};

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
