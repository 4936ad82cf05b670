#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmor {

// How the watch of one download command goes on after a line of the tool.
enum class WatchStep {
  carry_on,   // progress or a line of no meaning: keep following the output
  file_done,  // "CHECKSUM_COMPLETE": the file is downloaded and verified
  failed,     // a failure line: `error` says why
};

struct DownloadLineOutcome {
  WatchStep step = WatchStep::carry_on;
  std::string error;    // the failure's reason
  bool repeat = false;  // a failure that may succeed when the command runs again
};

// The progress of the package being downloaded, moved by the output lines of the
// external downloader tool. The shown percentage is that of the package: with
// `cmd_count` files, a finished file adds 100 to the accumulator and a file at n
// percent shows (accumulator + n) / cmd_count. It starts at 0 for each package
// and does not go down, with one exception: when the tool's percentage of the
// current file falls back (the server answered a resumed request with the whole
// file, and the file is fetched again from its start), the shown percentage
// follows it back instead of standing above the real progress.
class DownloadProgress {
 public:
  // `shown` hears of every percentage the package shows.
  explicit DownloadProgress(std::function<void(int)> shown = nullptr);

  // Starts a package of `cmd_count` files: nothing shown yet, then 0.
  void reset(int cmd_count);

  // Interprets one line, recognised by its beginning:
  //   DOWNLOAD_COMPLETE            the file is complete (accumulator + 100)
  //   DOWNLOAD_PERCENTAGE:<n>      the file is at n percent
  //   DOWNLOAD_CORRUPTED           failure "Download corrupted"
  //   DOWNLOAD_ABORT               failure "Download aborted"
  //   DOWNLOAD_HTTPS_UNSUPPORTED   failure "Attempt to download using HTTPS connection is unsupported"
  //   DOWNLOAD_FAILED              failure, the line itself trimmed; repeated when
  //                                it begins "DOWNLOAD_FAILED: 4"
  //   CHECKSUM_COMPLETE            the file is done
  // Anything else (CHECKSUM_PERCENTAGE included) carries on. A percentage that
  // is not a whole number is ignored.
  DownloadLineOutcome update_download_progress(std::string_view line);

  // Shows `value` when it lies in 0..100 and is above what is shown.
  void set_progress_percentage(int value);

  int current_progress() const { return current_progress_; }
  int cmd_count() const { return cmd_count_; }
  int total_percentage_x_cmd_count() const { return accumulator_; }

 private:
  void show(int value);

  std::function<void(int)> shown_;
  int current_progress_ = -1;
  int cmd_count_ = 0;
  int accumulator_ = 0;
  int file_percentage_ = -1;  // the tool's last percentage of the current file
};

}  // namespace velmor
