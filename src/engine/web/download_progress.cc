/*
 * Turns the downloader tool's output lines into one percentage for a whole package and into a
 * verdict on whether the watch goes on. Finished files collect in the accumulator, the running
 * file is added on top, and the result reaches the callback through show(). reset() must come
 * before each package, since without a file count no percentage is computed.
 */
#include "engine/web/download_progress.h"

#include <charconv>

#include "engine/util/text_util.h"

namespace velmor {

DownloadProgress::DownloadProgress(std::function<void(int)> shown) : shown_(std::move(shown)) {}

void DownloadProgress::reset(int cmd_count) {
  cmd_count_ = cmd_count;
  accumulator_ = 0;
  file_percentage_ = -1;
  current_progress_ = -1;
  // Passes the "above what is shown" test only because the shown value was just set to -1.
  set_progress_percentage(0);
}

void DownloadProgress::show(int value) {
  current_progress_ = value;
  if (shown_) shown_(value);
}

void DownloadProgress::set_progress_percentage(int value) {
  if (value < 0 || value > 100) return;
  if (value > current_progress_) show(value);
}

DownloadLineOutcome DownloadProgress::update_download_progress(std::string_view line) {
  if (line.starts_with("DOWNLOAD_COMPLETE")) {
    accumulator_ += 100;
    // Without this, the next file's first low percentage would look like a restart.
    file_percentage_ = -1;
    if (cmd_count_ > 0) set_progress_percentage(accumulator_ / cmd_count_);
    return {};
  }
  if (line.starts_with("DOWNLOAD_PERCENTAGE")) {
    std::string_view number = trim(line.substr(std::string_view("DOWNLOAD_PERCENTAGE").size()));
    if (!number.starts_with(':')) return {};
    number = trim(number.substr(1));
    int n = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
    if (error != std::errc() || end != number.data() + number.size() || n < 0 || n > 100) return {};
    const bool restarted = n < file_percentage_;
    file_percentage_ = n;
    if (cmd_count_ <= 0) return {};
    const int value = (accumulator_ + n) / cmd_count_;
    // With 4 files, one finished, 80 percent shows (100 + 80) / 4 = 45; a fall to 4 percent gives
    // 26, which set_progress_percentage() would refuse, so show() is called directly.
    if (restarted && value < current_progress_) {
      show(value);
    } else {
      set_progress_percentage(value);
    }
    return {};
  }
  if (line.starts_with("DOWNLOAD_CORRUPTED")) return {WatchStep::failed, "Download corrupted", false};
  if (line.starts_with("DOWNLOAD_ABORT")) return {WatchStep::failed, "Download aborted", false};
  if (line.starts_with("DOWNLOAD_HTTPS_UNSUPPORTED"))
    return {WatchStep::failed, "Attempt to download using HTTPS connection is unsupported", false};
  if (line.starts_with("DOWNLOAD_FAILED"))
    return {WatchStep::failed, std::string(trim(line)), line.starts_with("DOWNLOAD_FAILED: 4")};
  if (line.starts_with("CHECKSUM_COMPLETE")) return {WatchStep::file_done, {}, false};
  return {};
}

}  // namespace velmor
