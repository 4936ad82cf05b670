/*
 * Collects download progress into one mutex-guarded state that the page copies with `snapshot`.
 * The watcher calls change the state and then notify the page, and a paused download is held
 * inside `file_download_started` on the calling thread until `set_paused` or `stop` wakes it.
 */
#include "gui/gui_progress_callback.h"

#include <filesystem>

namespace velmor {

GuiProgressCallback::GuiProgressCallback(Notify notify, std::chrono::milliseconds interval)
    : notify_(std::move(notify)), interval_(interval) {}

void GuiProgressCallback::set_totals(std::uint64_t bytes, int files) {
  {
    std::lock_guard lock(mutex_);
    state_.total_bytes = bytes;
    state_.files_total = files;
  }
  // Called after the lock is released: the callback may take a snapshot, and locking this mutex
  // twice on one thread would deadlock.
  notify_now();
}

void GuiProgressCallback::set_paused(bool paused) {
  {
    std::lock_guard lock(mutex_);
    paused_ = paused;
  }
  resumed_.notify_all();
}

void GuiProgressCallback::stop() {
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
  }
  resumed_.notify_all();
}

GuiProgressCallback::Snapshot GuiProgressCallback::snapshot() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void GuiProgressCallback::package_download_started(const std::string&, const std::string& package, int,
                                                   std::uint64_t) {
  {
    std::lock_guard lock(mutex_);
    state_.package = package;
  }
  notify_now();
}

void GuiProgressCallback::product_download_finished(const std::string& product, bool completed,
                                                    const std::string& message) {
  if (completed) return;
  std::lock_guard lock(mutex_);
  state_.failure = product + ": " + message;
}

void GuiProgressCallback::file_download_started(const std::string& path, std::uint64_t size) {
  std::unique_lock lock(mutex_);
  state_.file = std::filesystem::path(path).filename().string();
  state_.current_size = size;
  // Between files nothing is being transferred: the natural place to hold still.
  if (paused_ && !stopped_) {
    // Published before the wait, so the page can show that the download is really holding.
    state_.held = true;
    lock.unlock();
    notify_now();
    lock.lock();
    // The condition is checked again after each wake-up, so a spurious one does not resume; a stop
    // ends the wait even while paused.
    resumed_.wait(lock, [this] { return !paused_ || stopped_; });
    state_.held = false;
  }
  lock.unlock();
  notify_now();
}

void GuiProgressCallback::file_download_finished(const std::string&, bool ok) {
  {
    std::lock_guard lock(mutex_);
    if (ok) {
      // A failed file adds neither bytes nor count, so the totals may not be reached.
      state_.finished_bytes += state_.current_size;
      ++state_.files_done;
    }
    state_.current_size = 0;
  }
  notify_now();
}

void GuiProgressCallback::file_progress(const ProgressCallback&) {
  const auto now = std::chrono::steady_clock::now();
  if (now - last_notify_ < interval_) return;
  notify_now();
}

void GuiProgressCallback::notify_now() {
  last_notify_ = std::chrono::steady_clock::now();
  if (notify_) notify_();
}

}  // namespace velmor
