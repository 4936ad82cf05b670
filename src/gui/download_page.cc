/*
 * Downloads the files of the selected packages on a worker thread while the window thread shows
 * how far they are. Entering the page starts the thread; thread_wrapper opens the installation
 * log, runs start_downloads and turns an exception into the page's error text. The two threads
 * share the progress object, atomic flags and an error string behind a mutex. The worker asks for
 * a redraw through queued refresh calls, and each refresh makes the wizard call isComplete again,
 * which updates the display, reports a failure once and decides whether the user can go on.
 */
#include "gui/download_page.h"

#include <QPushButton>
#include <QWizard>

#include <cmath>
#include <ostream>

#include <fmt/printf.h>

#include "engine/core/formatting.h"
#include "engine/core/installation_error.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/file_utils.h"
#include "engine/files/product_locations.h"
#include "engine/platform/log_file.h"
#include "engine/transfer/downloader.h"
#include "engine/transfer/download_model.h"
#include "engine/web/web_installer.h"
#include "gui/download_status_box.h"
#include "gui/gui_common.h"
#include "gui/gui_progress_callback.h"
#include "gui/page_picture.h"
#include "gui/text_edit_logger.h"

namespace velmor {

namespace {

// The downloader's lines go to the log box and, like every line of the run, into
// the installation log (masked as the box shows them). Made without a log
// function of its own, it draws no console text meter, and it has no console
// line to erase either: its own output stream discards.
class BoxAndLogLogger : public Logger {
 public:
  BoxAndLogLogger(TextEditLogger& box, ConsoleLogger& installer_log, LogFile* log, bool debug_mode)
      : Logger(nullptr, debug_mode, discard_), box_(box), installer_log_(installer_log), log_(log) {}

  // The box is handed the line as it came, but the copy for the installation log has to go through
  // masked() first, or the proxy password could end up in the file.
  void info(const std::string& msg) override {
    box_.info(msg);
    installer_log_.info(box_.masked(msg), Header::no, log_);
  }
  void debug(const std::string& msg) override {
    if (debug_mode()) info("DEBUG: " + msg);
  }
  void warning(const std::string& msg) override { info("warning: " + msg); }

 private:
  // A stream without a buffer drops whatever is written to it. Being static, it exists before the
  // base class, which is constructed ahead of the members, takes a reference to it.
  static inline std::ostream discard_{nullptr};
  TextEditLogger& box_;
  ConsoleLogger& installer_log_;
  LogFile* log_;
};

}  // namespace

DownloadPage::DownloadPage(Options& options_, ConsoleLogger& logger_, Downloader& downloader_, QWidget* parent)
    : QWizardPage(parent), options(options_), logger(logger_), downloader(downloader_) {
  setTitle(QStringLiteral("Download"));
  setSubTitle(QStringLiteral("Please wait while the Velmor software is downloaded."));
  download_status = new DownloadStatusBox(options.debug, options.proxypass);
  setLayout(download_status);
  connect(download_status->control_button, &QPushButton::clicked, this, &DownloadPage::on_click_pause_resume);
  set_page_picture(*this, options.exe_dir, "page_installation.png");
  // The download thread asks for a refresh; the page outlives the thread (the
  // destructor joins it), so the queued call always finds it.
  progress_ = std::make_shared<GuiProgressCallback>(
      [this] { QMetaObject::invokeMethod(this, "refresh", Qt::QueuedConnection); });
}

// Destroying a std::thread that is still joinable ends the program, so the join is needed even
// when the downloads have finished on their own.
DownloadPage::~DownloadPage() {
  if (!download_thread.joinable()) return;
  if (thread_running_) {
    // The downloader belongs to the installer and outlives the page: it is
    // cancelled only when the page goes away in the middle of a download.
    cancelled_ = true;
    progress_->stop();
    downloader.cancel();
  }
  download_thread.join();
}

void DownloadPage::initializePage() {
  cancelButton = replace_cancel_button(wizard());
  if (download_thread.joinable()) {
    // Entered again after Back: downloads still running go on; finished ones
    // start over for the selection as it is now (complete files are resumed,
    // so they are only verified again).
    if (thread_running_) return;
    // The join must come before a new thread is assigned below, as assigning to a joinable
    // std::thread ends the program. It also frees progress_ to be replaced.
    download_thread.join();
    all_completed_ = false;
    error_shown_ = false;
    set_error_none();
    progress_ = std::make_shared<GuiProgressCallback>(
        [this] { QMetaObject::invokeMethod(this, "refresh", Qt::QueuedConnection); });
    progress_->set_paused(paused);
    download_status->set_status("Starting downloads ...");
  }

  // A failure to build the web installer is kept as text and thrown later by start_downloads, so
  // it is logged and shown the same way as other download failures.
  try {
    InstallerHost host;
    host.exe_dir = options.exe_dir;
    web_ = std::make_shared<WebInstaller>(options, std::move(host));
  } catch (const InstallationError& e) {
    web_failure_ = e.error();
  }
  // Set before the thread starts: set afterwards, it could overwrite the false of a thread that
  // had already ended, and the page would wait for ever.
  thread_running_ = true;
  download_thread = std::thread([this] { thread_wrapper([this](LogFile* log) { start_downloads(log); }); });
  emit completeChanged();
}

std::string DownloadPage::log_path() const {
  return join_install_path(options.platform, options.target_dir.value_or(""), get_installer_logfile(options));
}

void DownloadPage::set_error(const std::string& text) const {
  // The error is shown in a dialog: the proxy password never reaches it.
  std::string shown = download_status->logger->masked(text);
  std::lock_guard lock(error_mutex_);
  error_ = std::move(shown);
}

void DownloadPage::set_error_none() {
  std::lock_guard lock(error_mutex_);
  error_.reset();
}

std::optional<std::string> DownloadPage::error() const {
  std::lock_guard lock(error_mutex_);
  return error_;
}

// An exception that leaves a std::thread function ends the program, so whatever body throws is
// caught here, including types not derived from std::exception.
void DownloadPage::thread_wrapper(const std::function<void(LogFile*)>& body) {
  LogFile::Opened opened = LogFile::open(log_path());
  LogFile* log = opened.file.get();
  try {
    body(log);
  } catch (const std::exception& e) {
    const auto* installation_error = dynamic_cast<const InstallationError*>(&e);
    const std::string text = download_status->logger->masked(
        "An unexpected error occured. Aborting.\n\n" +
        (installation_error ? installation_error->error() : std::string(e.what())));
    set_error(text);
    logger.info(text, Header::no, log);
    download_status->logger->info(text);
  } catch (...) {
    const std::string text = "An unexpected error occured. Aborting.\n\nunknown failure";
    set_error(text);
    logger.info(text, Header::no, log);
    download_status->logger->info(text);
  }
  if (log != nullptr) log->close();
  // Cleared only after body has stored its result and the log is closed, so whoever reads false
  // finds the thread's result final. The refresh comes last, so its evaluation sees the finished
  // state.
  thread_running_ = false;
  QMetaObject::invokeMethod(this, "refresh", Qt::QueuedConnection);
}

void DownloadPage::start_downloads(LogFile* log) {
  downloader.set_progress(progress_);
  DownloadWatcher* const previous_watcher = downloader.watcher;
  downloader.watcher = progress_.get();
  // Puts the old watcher back on every way out, exceptions included. The downloader outlives the
  // page, and its raw pointer to the progress object could otherwise dangle.
  struct RestoreWatcher {
    Downloader& downloader;
    DownloadWatcher* previous;
    ~RestoreWatcher() { downloader.watcher = previous; }
  } restore{downloader, previous_watcher};

  if (!web_) throw InstallationError(web_failure_);
  if (options.doc == nullptr) throw InstallationError("the installer catalogue is not loaded");
  if (!options.temp_dir || options.temp_dir->empty()) throw InstallationError("no directory for downloads is set");

  std::vector<Product> products = web_->enumerate_downloads(*options.doc);
  // The overall bar and ETA are computed from these totals, so they are set before the first
  // transfer. Files of 300 and 700 bytes give 1000 bytes and 2 files.
  std::uint64_t bytes = 0;
  int files = 0;
  for (const Product& product : products)
    for (const Package& package : product.packages)
      for (const File& file : package.files) {
        bytes += file.size;
        ++files;
      }
  progress_->set_totals(bytes, files);
  create_dir(*options.temp_dir);

  BoxAndLogLogger log_line(*download_status->logger, logger, log, options.debug);

  bool all = true;
  for (Product& product : products) {
    if (cancelled_) {
      all = false;
      break;
    }
    if (!product.download(downloader, log_line)) {
      all = false;
      break;
    }
  }
  // A cancelled run is not a failure and leaves no error text. Otherwise the reason recorded in
  // the progress object, if there is one, follows the general sentence after a blank line.
  if (!all && !cancelled_) {
    const std::string failure = progress_->snapshot().failure;
    const std::string text = download_status->logger->masked(
        "The downloads did not complete." + (failure.empty() ? std::string() : "\n\n" + failure));
    set_error(text);
    logger.info(text, Header::no, log);
  }
  // A cancel can arrive while the last product is finishing successfully, so cancelled_ is tested
  // again here.
  all_completed_ = all && !cancelled_;
}

void DownloadPage::show_progress() const {
  const std::shared_ptr<ProgressCallback> record = downloader.get_progress();
  const GuiProgressCallback::Snapshot state = progress_->snapshot();
  const bool running = thread_running_;
  // Pausing means something only while files are still to come.
  download_status->control_button->setEnabled(running);

  std::uint64_t current_done = 0;
  double rate = 0;
  // At the start the downloader's record is progress_ itself, set by start_downloads. Until
  // another record takes its place and a file size is known, the current-file texts stay as they
  // are and rate remains 0.
  if (record && record.get() != progress_.get() && state.current_size > 0) {
    download_status->set_current_progress(record->get_percent_complete());
    download_status->set_current_eta(record->get_eta());
    rate = record->get_transfer_rate();
    const std::int64_t on_disk = record->get_downloaded();
    // A negative count is taken as 0 and a count above the file size is cut to it: 1200 bytes
    // reported for a file of 1000 become 1000.
    current_done = on_disk > 0 ? std::min<std::uint64_t>(static_cast<std::uint64_t>(on_disk), state.current_size) : 0;
    download_status->set_speed(std::isfinite(rate) ? rate : 0.0);
    download_status->set_current_remaining(
        fmt::sprintf("%s\n%sB of %sB", state.file, format_bytes(current_done), format_bytes(state.current_size)));
  }
  if (!state.package.empty()) download_status->set_current_status(state.package);

  if (state.files_total > 0) {
    // With 600 bytes finished, 150 of the current file and 1000 in total, done is 750, left is 250
    // and the bar stands at 75; at 50 bytes per second the ETA is 5 seconds. The cap keeps the
    // unsigned subtraction from wrapping round.
    const std::uint64_t done = std::min(state.finished_bytes + current_done, state.total_bytes);
    const std::uint64_t left = state.total_bytes - done;
    download_status->set_total_size(format_bytes(state.total_bytes) + "B");
    download_status->set_total_remaining(format_bytes(left) + "B");
    download_status->set_total_progress(state.total_bytes > 0 ? 100.0 * static_cast<double>(done) /
                                                                    static_cast<double>(state.total_bytes)
                                                              : 0.0);
    if (rate > 0 && std::isfinite(rate)) download_status->set_total_eta(static_cast<double>(left) / rate);
    // files_done counts finished files, so with 2 of 5 done the line names file 3 of 5. Once all
    // are done it stays unchanged until the thread has ended.
    if (running && state.held)
      download_status->set_status("Download paused.");
    else if (running && state.files_done < state.files_total)
      download_status->set_status(fmt::sprintf("Downloading file %d of %d ...", state.files_done + 1, state.files_total));
  }
  // Sets the end values outright, which also covers a selection without files, for which the block
  // above is skipped.
  if (!running && all_completed_) {
    download_status->set_total_progress(100);
    download_status->set_current_progress(100);
    download_status->set_total_remaining(format_bytes(0) + "B");
    download_status->set_status("Downloads completed.");
  }
}

void DownloadPage::refresh() {
  show_progress();
  emit completeChanged();
}

bool DownloadPage::isComplete() const {
  if (!downloader.get_progress()) return false;
  show_progress();

  const std::string path = log_path();
  LogFile::Opened opened = LogFile::open(path);
  // The log is opened and closed at each evaluation without being written to. If it cannot be
  // opened, that is stored like a download error and keeps the page incomplete.
  if (!opened.file) set_error(format_message_text("Cannot open log file '%s' for writing.\n%s", {path, opened.cause}));

  const std::optional<std::string> failure = error();
  if (failure && !cancelled_) download_status->set_status("Download failure");
  if (failure && !error_shown_ && !cancelled_) {
    // Shown once: the page is re-evaluated at every refresh.
    error_shown_ = true;
    auto* box = new ErrorDialogBox(const_cast<DownloadPage*>(this), "Download Failure",
                                   "An unexpected error occured during downloads. Installation cancelled.", *failure);
    box->setObjectName(QStringLiteral("download_failure_box"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }
  if (opened.file) {
    const LogFileStatus closed = opened.file->close();
    if (!closed.ok() && options.debug) logger.debug(closed.error);
  }
  return !thread_running_ && all_completed_ && !failure;
}

void DownloadPage::on_click_pause_resume() {
  paused = !paused;
  download_status->control_button->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
  progress_->set_paused(paused);
}

void DownloadPage::on_cancel_button_click() {
  logger.debug("Terminating downloader");
  // Must be set before the transfer is aborted: start_downloads then takes the product that did
  // not finish as cancelled and stores no error.
  cancelled_ = true;
  // No further file starts, a paused download stops waiting, and the running
  // transfer is aborted; its partial file stays on disk for a later resume.
  progress_->stop();
  downloader.cancel();
}

}  // namespace velmor
