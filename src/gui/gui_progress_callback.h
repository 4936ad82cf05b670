#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "engine/transfer/download_watcher.h"
#include "engine/transfer/progress_callback.h"

namespace velmor {

// The download page's view of its downloads. As a progress record it is the one
// the page hands the downloader before the first file (the transfer layer then
// makes a record per file, which the page reads through the downloader); as the
// downloader's watcher it counts the bytes of finished files against the total of
// the catalogue's sizes, names the current package and file, holds the next file
// back while paused, and tells the page to refresh: at every file start and end
// and at most every `interval` while a transfer moves.
//
// Every watcher call comes from the download thread; `snapshot`, `set_paused` and
// `stop` may be called from any thread.
class GuiProgressCallback : public ProgressCallback, public DownloadWatcher {
 public:
  using Notify = std::function<void()>;

  struct Snapshot {
    std::uint64_t total_bytes = 0;     // every file to download
    std::uint64_t finished_bytes = 0;  // files already complete
    std::uint64_t current_size = 0;    // the file being downloaded (0 between files)
    int files_total = 0;
    int files_done = 0;
    std::string package;  // the package being downloaded
    std::string file;     // the base name of the file being downloaded
    std::string failure;  // why the last product that failed did not complete
    bool held = false;    // the next file waits for a resume
  };

  explicit GuiProgressCallback(Notify notify,
                               std::chrono::milliseconds interval = std::chrono::milliseconds(200));

  // The totals of everything to download, before the first file starts.
  void set_totals(std::uint64_t bytes, int files);

  // Paused: the next file waits before it starts until resumed or stopped. The
  // transfer of a file already started runs to its end.
  void set_paused(bool paused);
  // Ends every wait for good (cancel, or the page going away).
  void stop();

  Snapshot snapshot() const;

  void package_download_started(const std::string& product, const std::string& package, int files,
                                std::uint64_t total_bytes) override;
  void product_download_finished(const std::string& product, bool completed, const std::string& message) override;
  void file_download_started(const std::string& path, std::uint64_t size) override;
  void file_download_finished(const std::string& path, bool ok) override;
  void file_progress(const ProgressCallback& record) override;

 private:
  void notify_now();

  Notify notify_;
  const std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point last_notify_{};  // download thread only

  mutable std::mutex mutex_;
  std::condition_variable resumed_;
  Snapshot state_;
  bool paused_ = false;
  bool stopped_ = false;
};

}  // namespace velmor
