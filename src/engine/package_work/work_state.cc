#include "engine/package_work/work_state.h"

#include <utility>

namespace velmor {

void WorkFlags::set_download_error(std::string text) {
  std::lock_guard<std::mutex> lock(errors_mutex_);
  download_error_ = std::move(text);
}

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

bool CancelGate::admit(Kill kill) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (closed_) return false;
  kill_ = std::move(kill);
  return true;
}

void CancelGate::release() {
  std::lock_guard<std::mutex> lock(mutex_);
  kill_ = nullptr;
}

void CancelGate::close_and_kill() {
  Kill kill;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    kill = std::exchange(kill_, nullptr);
  }
  if (kill) kill();
}

bool CancelGate::closed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closed_;
}

}  // namespace velmor
