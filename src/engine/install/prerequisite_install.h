#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/platform/log_file.h"
#include "engine/process/process.h"

namespace velmor {

struct PrerequisiteResult {
  bool ok = true;
  std::string message;  // finished text to show; may be set when ok is false or true
};

// The redistributable package's file name and the text naming its bitness in
// messages, for a request "32" ("vcredist_x86.exe", "(x86)") or "64"
// ("vcredist_x64.exe", "(x64)"); none for any other request.
struct Redistributable {
  std::string file_name;
  std::string bitness_text;
};
std::optional<Redistributable> redistributable_for(const std::string& request);

// How an exit status of the redistributable's installer counts, and its text.
struct RedistributableStatus {
  bool success;
  std::string text;  // empty when the status has none
};
RedistributableStatus redistributable_status(int exit_code);

// What a finished run of the redistributable's installer means (the exit status
// table, a time-out), logged. `run` is the timed run's outcome and `exit_code` the
// installer's status; the result keeps run.ok, as the timed run left it.
PrerequisiteResult prereq_run_outcome(const Redistributable& package, const std::string& product,
                                      const std::string& command, const TimedRunResult& run,
                                      int exit_code, ConsoleLogger& logger, LogFile* log);

// Installs the runtime-library package a product's installer needs, silently:
// "<exe_dir>/vcredist_x86.exe /q:a" (or x64) run as a child with its output in the
// log file and the time-out `timeout`. No request: (true, ""). A missing installer,
// one that cannot be started, a failing status or a time-out give false with
// `install_prerequisite_package_failed`; the statuses 3010 and 8192 give
// `install_prerequisite_package_completed` with "A computer reboot is required"
// (with false, as any non-zero status). Each step is logged; `show_status`, when
// given, receives the "Installing ..." text (the wizard's status line).
PrerequisiteResult install_prereq_libs_package(
    const Options& options, ConsoleLogger& logger, LogFile* log,
    const std::optional<std::string>& install_prereq_libs, const std::string& product,
    const std::function<void(const std::string&)>& show_status = nullptr,
    std::chrono::milliseconds timeout = DEFAULT_TIMEOUT);

}  // namespace velmor
