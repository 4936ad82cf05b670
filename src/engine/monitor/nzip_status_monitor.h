#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/options.h"
#include "engine/log/console_logger.h"

namespace velmor {

class LogFile;

// Estimates how far a Windows NSIS product installer has come from the ".7z"
// archives it unpacks into the target directory and removes one by one as it
// installs them, and from the product's own log file, which the installer
// creates once it starts installing. What it sees goes into the installation
// log. One monitor serves one package run; the polling thread owns it.
class NzipStatusMonitor {
 public:
  static constexpr std::string_view STARTING = "Preparing to install %s ...";
  static constexpr std::string_view EXTRACTING = "Extracting %s archives ...";
  static constexpr std::string_view INSTALLING = "Installing %s ...";
  static constexpr std::string_view FINISHING = "Finishing %s ...";
  static constexpr std::string_view ZIP_EXT = ".7z";

  // The local time as the log lines show it.
  using Clock = std::function<std::string()>;

  // `options.target_dir` is watched; `prod` names the product whose installation
  // directory receives the installer's own "log". Lines are written through
  // `logger` to `log_handle` (none: they are queued by the logger).
  NzipStatusMonitor(const Options& options, std::string package_name, std::string prod,
                    ConsoleLogger& logger, LogFile* log_handle, Clock now = {});

  // One poll: the stage text for the package, filled with its name.
  std::string get_status_text();

  // The running estimate in whole percent. While the installer is installing,
  // none unless `fakeall` (the caller then reads the installer's own progress).
  std::optional<int> get_estimated_progress(bool fakeall = false);

  const Options& options;
  const std::string package_name;
  const std::string prod;
  ConsoleLogger& logger;
  LogFile* const log_handle;

  std::map<std::string, std::uintmax_t> zip_sizes;  // archives seen at the largest count
  bool zips_appeared = false;                        // the first poll has happened
  bool installing = false;                           // the product's own log exists
  bool zips_done = false;                            // every archive has gone again
  std::size_t max_zips = 0;                          // largest number of archives seen
  double est_progress = 3.0;                         // running estimate in percent

 private:
  std::string stage(std::string_view text) const;
  void write(const std::string& line);

  Clock now_;
};

}  // namespace velmor
