/*
 * Keeps the stop handler and the number of the first stop, which is set once and not cleared.
 * Registering stores the handler and then starts the system's watch; the watch delivers stops
 * here, and the first one runs the handler on the delivering thread. Other threads only read the
 * number, to see that they should halt.
 */
#include "engine/platform/stop_signals.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "engine/platform/stop_signal_delivery.h"

namespace velmor::platform {

namespace {

std::mutex handler_mutex;
std::function<void(int)> handler;
std::atomic<int> stop_signal{0};

}  // namespace

void watch_stop_signals(std::function<void(int signal_number)> on_stop) {
  static std::once_flag started;
  {
    std::lock_guard lock(handler_mutex);
    // Stored before the watch starts, so that a stop arriving at once finds it.
    handler = std::move(on_stop);
  }
  std::call_once(started, start_stop_watch);
}

bool deliver_stop_signal(int signal_number) {
  // The first signal decides how the run ends; later ones arrive while the
  // handler is already killing the children.
  int expected = 0;
  if (!stop_signal.compare_exchange_strong(expected, signal_number)) return true;
  std::function<void(int)> call;
  {
    std::lock_guard lock(handler_mutex);
    // Copied so that the handler runs without the mutex held.
    call = handler;
  }
  if (!call) return false;
  call(signal_number);
  return true;
}

bool stop_requested() { return stop_signal.load() != 0; }

void hold_if_stopping() {
  if (!stop_requested()) return;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int stop_exit_status(int signal_number) { return 128 + signal_number; }

void exit_now(int status) { std::_Exit(status); }

}  // namespace velmor::platform
