#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "engine/core/options.h"
#include "engine/core/user_interface.h"
#include "engine/log/console_logger.h"
#include "engine/platform/log_file.h"
#include "engine/process/process.h"

namespace velmor {

// Whether the step tells the user about its failures: the wizard does, the command
// line continues silently.
enum class Dialogs { none, shown };

enum class SystemWidth { bits32, bits64 };

// Runs the registration tool "lureg" that the Lumetra products install, for each
// installed "lumetra", "lumetra_free" and "programmer" of the install selection:
// registration (usage-feedback id; on Windows also the root-directory setting and
// the file associations) and the JTAG server. Each command runs as a child with its
// output in the log file and the time-out `timeout`; nothing here throws, and
// failures are shown only with Dialogs::shown, through `ui`.
class Lureg {
 public:
  Lureg(const Options& options, ConsoleLogger& logger, LogFile* logfile = nullptr,
        Dialogs dialogs = Dialogs::none, UserInterface* ui = nullptr,
        SystemWidth width = SystemWidth::bits64);

  static bool is_valid_product(const std::string& product);

  // Registers every valid product of the selection whose 32-bit tool exists (a
  // missing tool is passed over, with `lureg_not_exist` shown in dialog mode); the
  // first failing command of a product ends that product's registration
  // (`lureg_failed`).
  void register_installation();

  // Installs the JTAG server through every valid product's tools: the 32-bit tool
  // with " --jtag", then on a 64-bit system the 64-bit tool with " --jtag --silent",
  // each when it exists. The first failure ends the step (`error_installing_jtagserver`).
  void install_jtag_server();

  // "<target>/<product dir>/bin/lureg" and ".../bin64/lureg" (".exe" on Windows).
  std::string get_lureg_exe_path(const std::string& product) const;
  std::string get_64bit_lureg_exe_path(const std::string& product) const;

  // The option words, each starting with a blank.
  std::string get_register_command(const std::string& product) const;
  static std::string get_jtagserver_command() { return " --jtag"; }
  static std::string get_64bit_jtagserver_command() { return " --jtag --silent"; }

  // Every command line this object ran, in order (for the caller's diagnostics).
  const std::vector<std::string>& commands_run() const { return commands_run_; }

  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

 private:
  // Runs the commands in order until one fails; returns the failing command's
  // error text ("" for a non-zero status) and index, or index -1 when all succeeded.
  std::pair<int, std::string> run_commands(const std::vector<std::string>& commands,
                                           BusyNotice* notice);
  void flush();
  bool dialogs() const { return dialogs_ == Dialogs::shown && ui_ != nullptr; }

  const Options& options_;
  ConsoleLogger& logger_;
  LogFile* logfile_;
  Dialogs dialogs_;
  UserInterface* ui_;
  SystemWidth width_;
  std::chrono::milliseconds timeout_ = DEFAULT_TIMEOUT;
  std::vector<std::string> commands_run_;
};

}  // namespace velmor
