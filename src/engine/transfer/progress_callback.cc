#include "engine/transfer/progress_callback.h"

#include <chrono>
#include <cmath>
#include <filesystem>

#include "engine/core/formatting.h"

namespace velmor {

SecondsClock system_seconds_clock() {
  return [] {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double>(since_epoch).count();
  };
}

ProgressCallback::ProgressCallback(SecondsClock clock)
    : clock_(std::move(clock)), start_(clock_()) {}

void ProgressCallback::set_current_file(const std::string& path) {
  filename_ = std::filesystem::path(path).filename().string();
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  existing_ = ec ? 0 : static_cast<std::int64_t>(size);
  start_existing_ = existing_;
}

void ProgressCallback::restart_file() {
  existing_ = 0;
  start_existing_ = 0;
}

void ProgressCallback::operator()(std::int64_t download_total, std::int64_t downloaded,
                                  std::int64_t /*upload_total*/, std::int64_t /*uploaded*/) {
  const double now = clock_();
  const std::int64_t on_disk = downloaded + existing_;
  total_ = download_total + start_existing_;
  const double elapsed = now - start_;

  double fraction = 0;
  double rate = 0;
  double eta = 0;
  // While the server has not told the length of a resumed transfer, the total would be
  // only the part already on disk and the file would show as complete; it counts as
  // unknown instead, like any value that would need a division by zero.
  if (download_total > 0 && total_ != 0 && elapsed != 0 && on_disk != 0) {
    fraction = static_cast<double>(on_disk) / static_cast<double>(total_);
    // Bytes that were on disk before the transfer count as if they had arrived since the
    // start, so a resumed file shows a high rate at first.
    rate = static_cast<double>(on_disk) / elapsed;
    eta = static_cast<double>(total_ - on_disk) / rate;
  }

  std::lock_guard lock(progress_lock_);
  progress_percentage_ = fraction * 100;
  progress_rate_ = rate;
  progress_eta_ = eta;
  progress_downloaded_ = on_disk;
  progress_elapsed_ = elapsed;
}

double ProgressCallback::get_percent_complete() const {
  std::lock_guard lock(progress_lock_);
  return progress_percentage_;
}

double ProgressCallback::get_transfer_rate() const {
  std::lock_guard lock(progress_lock_);
  return progress_rate_;
}

double ProgressCallback::get_eta() const {
  std::lock_guard lock(progress_lock_);
  return progress_eta_;
}

std::int64_t ProgressCallback::get_downloaded() const {
  std::lock_guard lock(progress_lock_);
  return progress_downloaded_;
}

double ProgressCallback::get_elapsed() const {
  std::lock_guard lock(progress_lock_);
  return progress_elapsed_;
}

std::string ProgressCallback::get_eta_text() {
  const double eta = get_eta();
  if (!(eta > 0) || !(eta < 86400)) return {};
  const double difference = std::fabs(eta - prev_progress_eta_);
  const bool moved = (eta <= 15 && difference >= 1) ||
                     (eta > 15 && eta <= 60 && difference > 9) ||
                     (eta > 60 && difference > 29);
  if (moved || eta_text_.empty()) {
    if (moved) prev_progress_eta_ = eta;
    eta_text_ = " eta " + format_time_seconds_hms_spaces(prev_progress_eta_);
    while (eta_text_.back() == ' ') eta_text_.pop_back();
  }
  return eta_text_;
}

}  // namespace velmor
