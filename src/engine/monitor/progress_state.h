#pragma once

#include <atomic>
#include <string>
#include <string_view>

namespace velmor {

class ProgressSink;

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

// The progress of the package being downloaded or installed, moved by the output
// lines of the external downloader tool and of the product installers. The shown
// percentage is that of the package: with `cmd_count` commands (files to
// download, or installers and archives reporting completion), a finished one
// adds 100 to the accumulator `total_percentage_x_cmd_count`, and one at n
// percent shows (accumulator + n) / cmd_count, in whole numbers. It starts at 0
// for each package and never goes down, not even when the downloader starts a
// file again from its beginning (the bar then waits until the new run passes
// it). With `cmd_count` 0 no percentage line shows anything.
//
// One watching thread moves it; `current_progress` may be read from any thread.
class ProgressState {
 public:
  // `sink` (may be none) hears of every shown percentage and every request.
  explicit ProgressState(ProgressSink* sink = nullptr);

  // Starts a package of `cmd_count` commands: accumulator 0, `lda_completed`
  // cleared, nothing shown (-1), then 0 shown.
  void reset(int cmd_count);

  // Interprets one downloader line, recognised by its beginning:
  //   DOWNLOAD_COMPLETE            the file is complete (accumulator + 100)
  //   DOWNLOAD_PERCENTAGE:<n>      the file is at n percent
  //   DOWNLOAD_CORRUPTED           failure "Download corrupted"
  //   DOWNLOAD_ABORT               failure "Download aborted"
  //   DOWNLOAD_HTTPS_UNSUPPORTED   failure "Attempt to download using HTTPS connection is unsupported"
  //   DOWNLOAD_FAILED              failure, the line itself trimmed; repeated when
  //                                it begins "DOWNLOAD_FAILED: 4"
  //   CHECKSUM_COMPLETE            the file is done
  // Anything else (CHECKSUM_PERCENTAGE included) carries on. A percentage that
  // is not a whole number from 0 to 100 is ignored.
  DownloadLineOutcome update_download_progress(std::string_view line);

  // Interprets one line of a product installer's log or of the device-archive
  // log; true when the watch of the command ends. `platform` is the platform
  // word. In order:
  //   INSTALL_COMPLETE          windows: accumulator + 100 and the watch ends;
  //                             linux: the accumulator is the count of such
  //                             lines (set_completed_commands) and it goes on;
  //                             the percentage is accumulator / cmd_count
  //   INSTALL_PERCENTAGE:<n>    (accumulator + n) / cmd_count
  //   any other line            when every command has completed (accumulator
  //                             = 100 x cmd_count): 100 and the watch ends;
  //                             when `lda_completed` is set: it is cleared and
  //                             the watch ends; otherwise it goes on.
  bool update_install_progress(std::string_view line, std::string_view platform);

  // Shows the whole number `value` when it lies in 0..100 and is above what is
  // shown; tells the sink of the request in every case.
  void set_progress_percentage(int value);

  // The Linux product log's reading: `count` lines "INSTALL_COMPLETE" so far.
  void set_completed_commands(int count) { accumulator_ = 100 * count; }
  // The device-archive log's reading: it holds a completion line.
  void set_lda_completed(bool value) { lda_completed_ = value; }

  ProgressSink* sink() const { return sink_; }
  int current_progress() const { return current_progress_.load(); }
  int cmd_count() const { return cmd_count_; }
  int total_percentage_x_cmd_count() const { return accumulator_; }
  bool lda_completed() const { return lda_completed_; }

 private:
  void show(int value);

  ProgressSink* sink_;
  std::atomic<int> current_progress_{-1};
  int cmd_count_ = 0;
  int accumulator_ = 0;
  bool lda_completed_ = false;
};

}  // namespace velmor
