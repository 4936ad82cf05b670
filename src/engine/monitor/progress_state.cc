/*
 * Turns the lines of the downloader and the installers into one package percentage and into the
 * decision whether a watch goes on. Both update methods work from the same accumulator, divide by
 * the command count and pass the result to set_progress_percentage, which decides whether the sink
 * sees a new value. reset has to come before a package's first line, since it sets the divisor and
 * clears what the previous package left.
 */
#include "engine/monitor/progress_state.h"

#include <charconv>
#include <optional>

#include "engine/monitor/progress_sink.h"
#include "engine/util/text_util.h"

namespace velmor {

namespace {

// The whole number after "<prefix>:" (white space around it allowed), when it
// lies in 0..100; none for anything else.
std::optional<int> percentage_after(std::string_view line, std::string_view prefix) {
  // The caller has already matched the prefix; on a line shorter than the prefix substr would
  // throw.
  std::string_view number = trim(line.substr(prefix.size()));
  if (!number.starts_with(':')) return std::nullopt;
  number = trim(number.substr(1));
  int n = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), n);
  // The digits must reach the end of the text: ": 45" gives 45, ":45%" gives none. A number too
  // large for int is refused through the error code.
  if (error != std::errc() || end != number.data() + number.size() || n < 0 || n > 100) return std::nullopt;
  return n;
}

constexpr std::string_view kDownloadPercentage = "DOWNLOAD_PERCENTAGE";
constexpr std::string_view kInstallPercentage = "INSTALL_PERCENTAGE";

}  // namespace

ProgressState::ProgressState(ProgressSink* sink) : sink_(sink) {}

void ProgressState::reset(int cmd_count) {
  cmd_count_ = cmd_count;
  accumulator_ = 0;
  lda_completed_ = false;
  // Below every valid value, so the 0 requested next counts as higher and is shown even after a
  // package that ended at 100.
  current_progress_ = -1;
  set_progress_percentage(0);
}

void ProgressState::show(int value) {
  current_progress_ = value;
  if (sink_) sink_->percentage_shown(value);
}

void ProgressState::set_progress_percentage(int value) {
  if (value >= 0 && value <= 100 && value > current_progress_) show(value);
  if (sink_) sink_->progress_touched();
}

DownloadLineOutcome ProgressState::update_download_progress(std::string_view line) {
  if (line.starts_with("DOWNLOAD_COMPLETE")) {
    accumulator_ += 100;
      // With 4 commands and one finished, 100 / 4 shows 25; the next file at 50 percent then shows
      // 150 / 4 = 37.
      if (cmd_count_ > 0) set_progress_percentage(accumulator_ / cmd_count_);
    return {};
  }
  if (line.starts_with(kDownloadPercentage)) {
    const std::optional<int> n = percentage_after(line, kDownloadPercentage);
    if (!n) return {};
    if (cmd_count_ > 0) set_progress_percentage((accumulator_ + *n) / cmd_count_);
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

bool ProgressState::update_install_progress(std::string_view line, std::string_view platform) {
  const bool windows = platform == "windows";
  if (line.starts_with("INSTALL_COMPLETE")) {
    // On Linux the product log's reader has already counted this line into the accumulator.
    if (windows) accumulator_ += 100;
    if (cmd_count_ > 0) set_progress_percentage(accumulator_ / cmd_count_);
    // On Linux the watch goes on here, and a later line of another kind ends it through the rules
    // below.
    return windows;
  }
  if (line.starts_with(kInstallPercentage)) {
    const std::optional<int> n = percentage_after(line, kInstallPercentage);
    if (n && cmd_count_ > 0) set_progress_percentage((accumulator_ + *n) / cmd_count_);
    return false;
  }
  // A package without counted commands (a Linux installer alone) shows nothing
  // until it ends, so the rule needs at least one command.
  if (cmd_count_ > 0 && accumulator_ == 100 * cmd_count_) {
    set_progress_percentage(100);
    return true;
  }
  if (lda_completed_) {
    // Cleared on use, so that one completion ends only one watch.
    lda_completed_ = false;
    return true;
  }
  return false;
}

}  // namespace velmor
