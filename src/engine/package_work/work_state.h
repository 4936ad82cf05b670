#pragma once

#include <atomic>
#include <mutex>
#include <string>

namespace velmor {

// The flags of the installation page's work that one thread writes and another
// reads: atomic; and the two error texts, guarded by one lock.
struct WorkFlags {
  std::atomic<bool> is_complete{false};        // the work is over
  std::atomic<bool> executed{false};           // the finishing step has run
  std::atomic<bool> download_end{false};       // the current download run has failed
  std::atomic<bool> ask_for_retry_dl{false};   // the window must ask whether to retry
  std::atomic<bool> terminate_install{false};  // the user cancelled
  std::atomic<bool> failed_install{false};     // a package failed, or the install thread did
  std::atomic<bool> required_reboot{false};    // an installer asked for a restart
  std::atomic<int> current_progress{-1};       // percentage shown for the current package

  void set_download_error(std::string text);
  std::string download_error() const;
  void set_install_error(std::string text);
  std::string install_error() const;

 private:
  mutable std::mutex errors_mutex_;
  std::string download_error_;
  std::string install_error_;
};

}  // namespace velmor
