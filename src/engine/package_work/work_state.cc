/*
 * Guards both error texts with one lock, since strings, unlike the atomic flags, can't be read
 * while another thread writes them.
 */
#include "engine/package_work/work_state.h"

#include <utility>

namespace velmor {

void WorkFlags::set_download_error(std::string text) {
  std::lock_guard<std::mutex> lock(errors_mutex_);
  download_error_ = std::move(text);
}

// Returns a copy made under the lock.
std::string WorkFlags::download_error() const {
  std::lock_guard<std::mutex> lock(errors_mutex_);
  return download_error_;
}

void WorkFlags::set_install_error(std::string text) {
  std::lock_guard<std::mutex> lock(errors_mutex_);
  install_error_ = std::move(text);
}

std::string WorkFlags::install_error() const {
  std::lock_guard<std::mutex> lock(errors_mutex_);
  return install_error_;
}

}  // namespace velmor
