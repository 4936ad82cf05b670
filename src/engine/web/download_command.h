#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>

#include "engine/transfer/curl_downloader.h"
#include "engine/monitor/progress_sink.h"
#include "engine/monitor/progress_state.h"
#include "engine/web/web_installer.h"

namespace velmor {

// How a download command is watched; tests shorten the poll and skip the waits.
struct DownloadWatchSettings {
  std::chrono::milliseconds poll_interval{1000};
  SleepFunction sleep;                      // the waits before repeats; none: real waits
  std::function<void(int repeat)> restarting;  // told of repeat k (1..5) before its wait
  const std::atomic<bool>* cancel = nullptr;   // set by another thread: the tool is killed, nothing more runs
};

struct DownloadCommandResult {
  bool ok = false;
  std::string error;  // why the download failed
  int repeats = 0;    // how often the command ran again
  bool cancelled = false;  // the cancel flag stopped it (the tool killed, or not started again)
};

// Runs one download command of the external tool the way the wizard's download
// page does. The tool's output (standard output and standard error) is appended
// to the installation log `log_path`, the lines it adds are followed while it
// runs, every `poll_interval`, and interpreted by `progress`. Every new line is
// read, in order, so that a failure line is seen even when the tool writes its
// reason after it. The watch ends at "CHECKSUM_COMPLETE", at a failure line, or
// when the tool ends; a tool that ends with a non-zero status without a
// failure line has failed too. A repeatable failure ("DOWNLOAD_FAILED: 4...")
// runs the command again, at most MAX_DOWNLOAD_ATTEMPTS times, waiting 5 seconds
// times the number of the repeat before each. The tool is registered in PROCS
// while it runs, so a cancel kills it; the cancel flag of `settings` stops the
// watch and any further repeat. The watch itself is watch_download_command.
DownloadCommandResult run_download_command(WebInstaller& web, const ToolCommand& command, const std::string& log_path,
                                           ProgressState& progress, const DownloadWatchSettings& settings = {});

}  // namespace velmor
