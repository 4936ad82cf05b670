#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/install_selection.h"
#include "engine/log/console_logger.h"
#include "engine/platform/log_file.h"
#include "engine/report/statistics_report.h"

namespace velmor {

// The services the end of a wizard installation calls, handed in so that a window
// can be tested with recording stand-ins. A front-end fills what it has; an empty
// service is not called.
struct FinishingServices {
  // Collects the diagnostics of the run into the target directory.
  std::function<void()> inspect;
  // Registers the installation, then installs the JTAG server; shows its own
  // messages and logs into the open installation log.
  std::function<void(LogFile* log)> register_installation;
  // Statistics reports; their text goes into the log.
  std::function<ReportResult(std::int64_t install_time, std::int64_t download_time)> report_success;
  std::function<ReportResult(const std::string& reason)> report_failure;
  // The DSP tool's MATLAB set-up for its entry (Windows: it may fill the entry's
  // desktop shortcut records); false when it failed, which it reports itself.
  std::function<bool(InstallSelectionEntry& entry)> matlab_setup;
};

// Logs "\n*** Report success to <site>", sends the success report and logs the
// text it returns. Nothing is sent when the service is empty.
void send_success_report(const FinishingServices& services, ConsoleLogger& logger, LogFile* log,
                         std::int64_t install_time, std::int64_t download_time);

// The same for a failure with its reason.
void send_failure_report(const FinishingServices& services, ConsoleLogger& logger, LogFile* log,
                         const std::string& reason);

}  // namespace velmor
