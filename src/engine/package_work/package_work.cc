/*
 * Starts, holds, cancels, repeats and joins the two worker threads of the page. In a network run
 * the install thread waits until the download thread has reported its end; in a local run that
 * wait is over at once. Hold and cancel work through flags that the workers check between
 * commands, and only a cancel kills running processes. Results travel to the window as events and
 * flags.
 */
#include "engine/package_work/package_work.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "engine/core/exception_format.h"
#include "engine/files/product_locations.h"
#include "engine/process/process.h"

namespace velmor {

// The references are taken from host_, which must be declared before them; options, logger, events
// and watches must not be null. The default prerequisite step captures this, which holds because
// the class can't be copied.
PackageWork::PackageWork(PackageWorkHost host)
    : host_(std::move(host)),
      options_(*host_.options),
      logger_(*host_.logger),
      events_(*host_.events),
      watches_(*host_.watches) {
  if (!host_.prerequisite) {
    host_.prerequisite = [this](const std::optional<std::string>& request, const std::string& title, LogFile* log) {
      return install_prereq_libs_package(options_, logger_, log, request, title,
                                         [this](const std::string& text) { events_.status(text); });
    };
  }
}

PackageWork::~PackageWork() { join(); }

bool PackageWork::network_run() const { return !options_.local_install; }

RunKind PackageWork::run_kind() const { return options_.mock_install ? RunKind::mock : RunKind::real; }

std::string PackageWork::log_path() const {
  // On this machine's disk: a simulated machine keeps its drives below a directory of its own.
  return host_.context.files->host_path(
      join_install_path(options_.platform, options_.target_dir.value_or(""), get_installer_logfile(options_)));
}

void PackageWork::log(const std::string& text, LogFile* file, Header header) { logger_.info(text, header, file); }

void PackageWork::pause(std::chrono::milliseconds wait) { host_.context.sleep(wait); }

// Posts the event itself because WorkEvents::mark would send 0 as the value. The column travels
// with the event, so a mark made for column 1 keeps it even if the count has grown by the time the
// window applies it.
void PackageWork::mark(const std::string& name, bool ok) {
  events_.post(WorkEvent::make(WorkEvent::Kind::mark, name, model_column_count, ok));
}

// Changed under the lock, so a waiter can't test the old value and then miss the notification.
void PackageWork::set_download_done(bool done) {
  {
    std::lock_guard<std::mutex> lock(done_mutex_);
    download_done_ = done;
  }
  done_changed_.notify_all();
}

void PackageWork::wait_download_done() {
  std::unique_lock<std::mutex> lock(done_mutex_);
  done_changed_.wait(lock, [this] { return download_done_; });
}

void PackageWork::start() {
  if (network_run() && !host_.per_file_commands) {
    // Must precede both threads: the flag is true from the beginning or from the last round, and
    // the install thread would not wait for this download.
    set_download_done(false);
    download_thread_ = std::thread([this] {
      do_download_thread();
      set_download_done(true);
    });
  }
  if (options_.download_only && host_.per_file_commands) {
    // Everything was downloaded before this work: with nothing to install it is
    // over at once, or its page would wait for ever.
    flags.is_complete = true;
    events_.completeness_changed();
  }
  if (!options_.download_only) {
    install_thread_ = std::thread([this] {
      thread_wrapper([this](LogFile* log) { do_installation_thread(log); });
    });
  }
}

void PackageWork::on_cancel() {
  logger_.debug("Killing all running processes");
  flags.terminate_install = true;
  {
    // Taken after the flag is set, so that a thread held at this moment sees it.
    std::lock_guard<std::mutex> lock(hold_mutex_);
    held_ = false;
  }
  hold_changed_.notify_all();
  watches_.cancel();  // the running downloader too: no watch starts or repeats a command after this
  // Comes after the flags are set, so a worker whose child dies sees a cancel and not a failed
  // installer.
  Process::kill_children_processes();
}

// Needs no notification, since a new hold can't end anyone's wait.
void PackageWork::hold() {
  std::lock_guard<std::mutex> lock(hold_mutex_);
  held_ = true;
}

void PackageWork::release() {
  {
    std::lock_guard<std::mutex> lock(hold_mutex_);
    held_ = false;
  }
  hold_changed_.notify_all();
}

// Returns on a cancel even if a hold is on, so callers test terminate_install afterwards.
void PackageWork::wait_while_held() {
  std::unique_lock<std::mutex> lock(hold_mutex_);
  hold_changed_.wait(lock, [this] { return !held_ || flags.terminate_install; });
}

// Lists a product once, at its first start: three installers of one product give one entry.
void PackageWork::note_started(const InstallSelectionEntry& entry) {
  std::lock_guard<std::mutex> lock(started_mutex_);
  for (const StartedProduct& product : started_)
    if (product.product == entry.product) return;
  started_.push_back({entry.product, entry.title, false});
}

// Changes nothing for a product that never started an installer, as in a mock run.
void PackageWork::note_finished(const InstallSelectionEntry& entry) {
  std::lock_guard<std::mutex> lock(started_mutex_);
  for (StartedProduct& product : started_)
    if (product.product == entry.product) product.finished = true;
}

std::vector<StartedProduct> PackageWork::started_products() const {
  std::lock_guard<std::mutex> lock(started_mutex_);
  return started_;
}

void PackageWork::log_cancelled_installation(LogFile* log_file) {
  log("\n\n*** Installation cancelled ***", log_file);
  for (const std::string& line : cancelled_run_lines(options_, started_products())) log(line, log_file);
}

// Reads and clears in one step, so a request set at the same moment is not lost.
bool PackageWork::take_retry_request() { return flags.ask_for_retry_dl.exchange(false); }

void PackageWork::retry() {
  // The failure is cleared only once both threads are over: an install thread
  // still waiting for the failed round would otherwise take it for a success.
  join();
  flags.download_end = false;
  // Assigning to a std::thread that is still joinable would end the program, so this too relies on
  // the join above.
  start();
}

// Leaves download_end set, so the state still tells of the failed download.
void PackageWork::decline_retry() { flags.is_complete = true; }

// Can be called repeatedly, as a thread never started or already joined is skipped. It must not
// run on a worker, and a thread waiting in a hold keeps it blocked until release or cancel.
void PackageWork::join() {
  if (download_thread_.joinable()) download_thread_.join();
  if (install_thread_.joinable()) install_thread_.join();
}

// Catches everything, because an exception leaving a thread's function would end the program. The
// log may have failed to open; the body then gets null.
void PackageWork::thread_wrapper(const std::function<void(LogFile*)>& body) {
  LogFile::Opened opened = LogFile::open(log_path());
  LogFile* log_file = opened.file.get();
  try {
    body(log_file);
  } catch (...) {
    const std::string failure = format_exception(std::current_exception()).value_or("unknown failure");
    const std::string error = UNEXPECTED_INSTALL_ERROR + failure;
    flags.set_install_error(error);
    log(error, log_file);
    flags.failed_install = true;
    flags.is_complete = true;
    Process::kill_children_processes();
    events_.completeness_changed();
  }
  if (log_file) log_file->close();
}

}  // namespace velmor
