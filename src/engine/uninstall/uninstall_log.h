#pragma once

#include <string>
#include <string_view>

#include "engine/log/console_logger.h"

namespace velmor {

class LogFile;

// Where an uninstallation writes its lines: the run's logger, with the installer
// log once it is open.
struct UninstallLog {
  ConsoleLogger& logger;
  LogFile* logfile = nullptr;

  void info(std::string_view text) const { logger.info(text, Header::no, logfile); }
  void debug(std::string_view text) const { logger.debug(text, Header::no, logfile); }
};

}  // namespace velmor
