/*
 * Runs the downloads of all products on a worker thread while the installing thread waits for one
 * product at a time. start() collects the files and launches the thread; the downloader then
 * reports back through the file_* and progress callbacks, which keep per-product counts, write log
 * lines and draw a meter on a terminal. mutex_ guards those counts, the failure texts and the
 * meter, and changed_ wakes wait_for. The caller ends with finish(), which joins the thread and
 * rethrows a fatal error; the destructor cancels a run that was never finished.
 */
#include "engine/web/concurrent_download_step.h"

#include <fmt/format.h>

#include <cmath>

#include "engine/core/formatting.h"
#include "engine/core/installation_error.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/file_utils.h"
#include "engine/install/velmor_installer.h"
#include "engine/platform/stop_signals.h"
#include "engine/platform/terminal.h"
#include "engine/transfer/curl_downloader.h"
#include "engine/transfer/download_watcher.h"
#include "engine/web/web_installer.h"

namespace velmor {

namespace {

// "64.0 MiB", "512.0 KiB", "1.5 GiB": the size of a finished file.
std::string size_text(std::uint64_t bytes) {
  // Values below one MiB are shown in KiB, so 512 bytes read "0.5 KiB" and 1572864 bytes "1.5
  // MiB".
  const double b = static_cast<double>(bytes);
  if (b >= 1024.0 * 1024 * 1024) return fmt::format("{:.1f} GiB", b / (1024.0 * 1024 * 1024));
  if (b >= 1024.0 * 1024) return fmt::format("{:.1f} MiB", b / (1024.0 * 1024));
  return fmt::format("{:.1f} KiB", b / 1024.0);
}

// Called from the constructor's initialiser list, so a missing downloader throws before downloads_
// is built.
const CurlTransfer& transfer_settings(VelmorInstaller& installer) {
  if (!installer.downloader)
    throw InstallationError("the download step needs the downloader", installer.log_function());
  return installer.downloader->client().transfer();
}

}  // namespace

ConcurrentDownloadStep::ConcurrentDownloadStep(VelmorInstaller& installer, int jobs, DownloadWatcher* watcher,
                                               std::chrono::milliseconds delay_unit)
    : installer_(installer),
      watcher_(watcher),
      downloads_(transfer_settings(installer), jobs, *this, delay_unit) {}

// The thread is still joinable only when start() ran without finish(). Cancelling first keeps the
// join from waiting for the remaining downloads, and the join must come before the members the
// thread uses are destroyed.
ConcurrentDownloadStep::~ConcurrentDownloadStep() {
  if (!thread_.joinable()) return;
  downloads_.cancel();
  thread_.join();
  std::lock_guard lock(mutex_);
  erase_meter();
}

void ConcurrentDownloadStep::start() {
  Options& options = installer_.options;
  if (!installer_.web_installer || installer_.doc == nullptr)
    throw InstallationError("the download step needs the web installer and the catalogue",
                            installer_.log_function());
  if (!options.temp_dir || options.temp_dir->empty())
    throw InstallationError("no directory for downloads is set", installer_.log_function());
  started_at_ = installer_.context().seconds();
  create_dir(installer_.files().host_path(*options.temp_dir));
  options.installer_dir = options.temp_dir;

  int number = 0;
  for (const Product& product : installer_.web_installer->enumerate_downloads(*installer_.doc)) {
    // Creates the entry even for a product without files; its count stays 0, so wait_for reports
    // it ready at once.
    products_[product.name];
    for (const Package& package : product.packages)
      for (const File& file : package.files) {
        // Numbers run from 1 across all products, giving the "[3/12]" of the log lines.
        files_.push_back(ConcurrentFile{file, product.name, package.name, ++number});
        ++products_[product.name].remaining;
      }
  }
  if (const std::optional<int> columns = platform::stdout_terminal_columns()) {
    terminal_ = true;
    columns_ = *columns;
  }
  installer_.logger.info(fmt::format("{} total files to download, up to {} at a time", files_.size(),
                                     installer_.options.jobs),
                         Header::no, installer_.logfile.get());
  // Started last: files_, products_ and the terminal width are set before the thread can read
  // them, and files_ doesn't change afterwards.
  thread_ = std::thread([this] { work(); });
}

void ConcurrentDownloadStep::work() {
  bool ok = false;
  try {
    // An exception leaving a thread's function would end the process, so its text is kept for
    // finish() to throw on the caller's thread.
    ok = downloads_.run(files_);
  } catch (const std::exception& e) {
    std::lock_guard lock(mutex_);
    thread_error_ = e.what();
  }
  std::lock_guard lock(mutex_);
  erase_meter();
  if (ok)
    installer_.logger.info(
        format_message_text("\n===> Downloads have completed in %s.\n",
                            {[&] {
                               // A run shorter than a second can format to an empty text, which is
                               // replaced by "0s".
                               const std::string text = format_time_seconds_hms_spaces(
                                   std::floor(installer_.context().seconds() - started_at_));
                               return text.empty() ? std::string("0s") : text;
                             }()}),
        Header::no, installer_.logfile.get());
  // Set under the lock before notifying, so that waiters also wake for products whose files were
  // never started.
  done_ = true;
  all_ok_ = ok && !thread_error_;
  changed_.notify_all();
}

// Blocks until the product's outcome is known: its files are all finished, one has failed or the
// whole run is over. An unknown product is ready immediately.
ConcurrentDownloadStep::ProductState ConcurrentDownloadStep::wait_for(const std::string& product) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] {
    const auto it = products_.find(product);
    return done_ || it == products_.end() || it->second.failed || it->second.remaining == 0;
  });
  const auto it = products_.find(product);
  if (it == products_.end()) return ProductState::ready;
  // Files still outstanding here mean the run ended early. If 2 of 3 files finished before a
  // cancel, remaining is 1 and the product counts as failed.
  return it->second.failed || it->second.remaining > 0 ? ProductState::failed : ProductState::ready;
}

bool ConcurrentDownloadStep::finish() {
  // Joined before mutex_ is taken, because work() needs that mutex for its last steps and would
  // otherwise never end.
  if (thread_.joinable()) thread_.join();
  installer_.download_time = static_cast<std::int64_t>(std::floor(installer_.context().seconds() - started_at_));
  std::lock_guard lock(mutex_);
  // A fatal download error takes precedence over an exception of the worker; ordinary failures
  // don't throw but give false.
  if (fatal_) throw InstallationError(*fatal_, installer_.log_function());
  if (thread_error_) throw InstallationError(*thread_error_, installer_.log_function());
  return all_ok_;
}

std::string ConcurrentDownloadStep::failures() {
  std::lock_guard lock(mutex_);
  std::string text;
  for (const std::string& failure : failures_) text += (text.empty() ? "" : "; ") + failure;
  return text;
}

void ConcurrentDownloadStep::cancel() { downloads_.cancel(); }

// Showing draws nothing by itself; the next progress call does. Hiding clears the line at once.
void ConcurrentDownloadStep::show_meter(bool shown) {
  std::lock_guard lock(mutex_);
  meter_shown_ = shown;
  if (!shown) erase_meter();
}

// Callers hold mutex_. The line is overwritten with blanks and the cursor returns to its start,
// ready for a log line.
void ConcurrentDownloadStep::erase_meter() {
  if (meter_length_ == 0) return;
  const std::string blank = "\r" + std::string(meter_length_, ' ') + "\r";
  platform::write_to_stdout(blank.c_str());
  meter_length_ = 0;
}

void ConcurrentDownloadStep::log_line(const std::string& text) {
  erase_meter();
  installer_.logger.info(text, Header::no, installer_.logfile.get());
}

void ConcurrentDownloadStep::file_started(const ConcurrentFile& file) {
  bool first = false;
  {
    std::lock_guard lock(mutex_);
    ProductFiles& product = products_[file.product];
    // The flag is tested and set in one locked step, so with several files of a product starting,
    // the watcher hears of the product once. It is called after the lock is released, so it may
    // use methods that take mutex_.
    first = !product.started;
    product.started = true;
  }
  if (watcher_ == nullptr) return;
  if (first) watcher_->product_download_started(file.product);
}

void ConcurrentDownloadStep::file_finished(const ConcurrentFile& file, const ConcurrentFileResult& result) {
  const std::string head = fmt::format("[{}/{}] {}", file.number, files_.size(), file.file.filename);
  // Unset while the product still has files to come or has already been reported; false on its
  // first failure, true when its last file succeeds with none failed.
  std::optional<bool> product_done;
  {
    std::lock_guard lock(mutex_);
    if (result.ok) {
      log_line(fmt::format("{} ... done, {} in {:.1f} s", head, size_text(result.bytes), result.seconds));
      if (!result.message.empty()) installer_.logger.info("warning: " + result.message, Header::no,
                                                          installer_.logfile.get());
    } else if (result.kind != DownloadErrorKind::cancelled) {
      log_line(fmt::format("{} ... failed: {}", head, result.message));
      failures_.push_back(file.product + ": " + file.file.filename + ": " + result.message);
    }
    ProductFiles& product = products_[file.product];
    --product.remaining;
    // With three files where the second fails, the product is reported as failed then, and the
    // third one changes only the count.
    if (!result.ok && !product.failed) {
      product.failed = true;
      product_done = false;
    } else if (product.remaining == 0 && !product.failed) {
      product_done = true;
    }
    // Keeps the first fatal message; later ones don't replace it.
    if (result.fatal && !fatal_) fatal_ = result.message;
    changed_.notify_all();
  }
  // A file that can never be right ends the run at once; any other failure lets
  // the transfers under way finish but starts no new file.
  if (result.fatal)
    downloads_.cancel();
  else if (!result.ok)
    downloads_.stop_starting();
  if (watcher_ == nullptr) return;
  watcher_->concurrent_file_finished(file.product, file.package, file.file.filename, result.ok, result.bytes,
                                     result.seconds, result.message);
  if (product_done) watcher_->product_download_finished(file.product, *product_done, *product_done ? "" : result.message);
}

void ConcurrentDownloadStep::file_retrying(const ConcurrentFile& file, int attempt, std::chrono::seconds delay,
                                           const std::string& reason) {
  {
    std::lock_guard lock(mutex_);
    log_line(fmt::format("[{}/{}] {}: attempt {} failed ({}); retrying in {} s", file.number, files_.size(),
                         file.file.filename, attempt, reason, delay.count()));
  }
  if (watcher_ != nullptr)
    watcher_->concurrent_file_retrying(file.product, file.file.filename, attempt, static_cast<int>(delay.count()),
                                       reason);
}

void ConcurrentDownloadStep::file_restarted(const ConcurrentFile& file, const std::string& reason) {
  // The reason is logged as a warning before the line that announces the new download.
  std::lock_guard lock(mutex_);
  installer_.logger.info("warning: " + reason, Header::no, installer_.logfile.get());
  log_line(fmt::format("[{}/{}] {}: Re-downloading ...", file.number, files_.size(), file.file.filename));
}

void ConcurrentDownloadStep::progress(const ConcurrentProgress& p) {
  // The watcher gets its progress even when there is no terminal or the meter is hidden.
  if (watcher_ != nullptr) watcher_->concurrent_progress(p.bytes, p.total, p.rate, p.eta, p.active);
  std::lock_guard lock(mutex_);
  if (!terminal_ || !meter_shown_) return;
  // An unknown total of 0 shows 0 %, avoiding a division by zero, and more bytes than expected are
  // capped at 100 %.
  const int percent = p.total == 0 ? 0 : static_cast<int>(std::min<std::uint64_t>(100, p.bytes * 100 / p.total));
  // No estimate is shown when it is zero or a day (86400 s) or longer.
  std::string eta = p.eta > 0 && p.eta < 86400 ? format_time_seconds_hms_spaces(p.eta) : "";
  std::string text = fmt::format("Downloading {}/{} files, {} at once: {:3d}% {}B/{}B {}B/s{}", p.finished, p.files,
                                 p.active, percent, format_bytes(p.bytes), format_bytes(p.total),
                                 format_bytes(static_cast<std::uint64_t>(p.rate)), eta.empty() ? "" : " eta " + eta);
  // One column stays free so the line doesn't wrap, since "\\r" returns only to the start of the
  // current row. A width of 1 or less falls back to 79.
  const std::size_t room = columns_ > 1 ? static_cast<std::size_t>(columns_ - 1) : 79;
  if (text.size() > room) text.resize(room);
  std::string line = "\r" + text;
  // Blanks cover what is left of a longer earlier line. After 60 characters, a text of 55 gets 5
  // blanks and meter_length_ stays 60, so erase_meter clears the full width.
  if (text.size() < meter_length_) line += std::string(meter_length_ - text.size(), ' ');
  platform::write_to_stdout(line.c_str());
  meter_length_ = std::max(meter_length_, text.size());
}

}  // namespace velmor
