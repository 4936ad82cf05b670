#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace velmor {

// Wall-clock seconds (fractional); replaced in tests.
using SecondsClock = std::function<double()>;
SecondsClock system_seconds_clock();

// The progress record of one file download. The transfer layer calls it with its four
// counts on the transferring thread; another thread (the wizard's download page) reads the
// five progress values through the getters at the same time. Those five are written
// together and read under one lock, so a reader never sees a torn update. Everything else
// belongs to the transferring thread.
class ProgressCallback {
 public:
  explicit ProgressCallback(SecondsClock clock = system_seconds_clock());
  virtual ~ProgressCallback() = default;
  ProgressCallback(const ProgressCallback&) = delete;
  ProgressCallback& operator=(const ProgressCallback&) = delete;

  // The file being downloaded: its base name, and its size when part of it is already on
  // disk (a resumed download), else 0.
  void set_current_file(const std::string& path);
  // The file was emptied and is written again from its first byte (the server
  // ignored the range, or the partial file did not fit): nothing counts as on disk
  // from before the transfer any more.
  void restart_file();

  // The transfer layer's progress: bytes to download in this transfer (0 while unknown),
  // bytes downloaded in this transfer, and the upload counts, which are ignored.
  virtual void operator()(std::int64_t download_total, std::int64_t downloaded,
                          std::int64_t upload_total, std::int64_t uploaded);

  double get_percent_complete() const;  // 0 to 100
  double get_transfer_rate() const;     // bytes per second since the record was made
  double get_eta() const;               // seconds remaining
  std::int64_t get_downloaded() const;  // bytes of the file on disk
  double get_elapsed() const;           // seconds since the record was made

  // The time-remaining part of the meter: " eta " and the time shown, or empty when the
  // estimate is 0 or a day or more. The shown time changes only when the estimate has
  // moved far enough from it (1 s up to 15 s, more than 9 s up to a minute, more than
  // 29 s beyond), so the meter does not jitter. Call from the drawing thread only.
  std::string get_eta_text();

  const std::string& filename() const { return filename_; }
  std::int64_t existing() const { return existing_; }
  std::int64_t start_existing() const { return start_existing_; }
  // The expected full size: this transfer's total plus what was on disk at the start.
  std::int64_t total() const { return total_; }

 protected:
  double now() const { return clock_(); }

 private:
  SecondsClock clock_;
  double start_;
  std::string filename_;
  std::int64_t existing_ = 0;
  std::int64_t start_existing_ = 0;
  std::int64_t total_ = 0;
  double prev_progress_eta_ = 0;  // the estimate the meter shows
  std::string eta_text_;          // its text; formatted only when it changes

  mutable std::mutex progress_lock_;
  double progress_percentage_ = 0;
  double progress_rate_ = 0;
  double progress_eta_ = 0;
  std::int64_t progress_downloaded_ = 0;
  double progress_elapsed_ = 0;
};

}  // namespace velmor
