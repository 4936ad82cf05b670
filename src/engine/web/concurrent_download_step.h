#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/transfer/concurrent_downloads.h"

namespace velmor {

class DownloadWatcher;
class VelmorInstaller;

// The command line's download step with several downloads at once (`--jobs`):
// every file of the install selection, in selection order, on one transfer
// thread (ConcurrentDownloads), while the caller installs each product as soon as
// its files are in. One line per file when it ends ("[3/17] path ... done, 64.0
// MiB in 2.1 s", or its error) goes to the log in the order things happen; on a
// terminal an aggregate meter (bytes of all transfers, rate, time remaining) is
// drawn while it is shown. The watcher hears each file and product by name.
//
// After a file fails, the transfers under way finish (their bytes serve the next
// run) but no new file starts. A file that can never be right (its digest
// differs) stops every transfer at once.
class ConcurrentDownloadStep : private ConcurrentListener {
 public:
  // What the files of a product came to.
  enum class ProductState { ready, failed };

  // `watcher` may be none. `delay_unit` as for ConcurrentDownloads.
  ConcurrentDownloadStep(VelmorInstaller& installer, int jobs, DownloadWatcher* watcher,
                         std::chrono::milliseconds delay_unit = std::chrono::seconds(5));
  // Stops every transfer and waits for the transfer thread.
  ~ConcurrentDownloadStep() override;
  ConcurrentDownloadStep(const ConcurrentDownloadStep&) = delete;
  ConcurrentDownloadStep& operator=(const ConcurrentDownloadStep&) = delete;

  // Does what the one-at-a-time step does first (the download directory made,
  // `installer_dir` set to it), lists the files and starts the transfer thread.
  // Throws InstallationError when the directory cannot be made or a catalogue
  // entry would place a file outside it.
  void start();
  // Waits until every file of `product` has ended (or the run has stopped).
  ProductState wait_for(const std::string& product);
  // Waits for the transfer thread and sets the installer's `download_time`. True
  // when every file is downloaded and verified; throws InstallationError with its
  // message for a file that can never be right.
  bool finish();
  // What failed, one "product: file: reason" per failed file joined by "; " (empty
  // when nothing failed or the run was cancelled).
  std::string failures();
  // Stops every transfer at once; partial files stay for the next run.
  void cancel();
  // Shows or hides the meter (hidden while a product installer writes to the console).
  void show_meter(bool shown);

 private:
  struct ProductFiles {
    int remaining = 0;
    bool failed = false;
    bool started = false;
  };

  void file_started(const ConcurrentFile& file) override;
  void file_finished(const ConcurrentFile& file, const ConcurrentFileResult& result) override;
  void file_retrying(const ConcurrentFile& file, int attempt, std::chrono::seconds delay,
                     const std::string& reason) override;
  void file_restarted(const ConcurrentFile& file, const std::string& reason) override;
  void progress(const ConcurrentProgress& progress) override;
  void work();
  // A line for the console and the log, with the meter wiped first (under mutex_).
  void log_line(const std::string& text);
  void erase_meter();

  VelmorInstaller& installer_;
  DownloadWatcher* watcher_;
  std::vector<ConcurrentFile> files_;
  ConcurrentDownloads downloads_;
  std::thread thread_;
  double started_at_ = 0;
  bool terminal_ = false;
  int columns_ = 80;

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, ProductFiles> products_;
  bool done_ = false;
  bool all_ok_ = false;
  std::optional<std::string> fatal_;
  std::optional<std::string> thread_error_;
  std::vector<std::string> failures_;
  bool meter_shown_ = true;
  std::size_t meter_length_ = 0;
};

}  // namespace velmor
