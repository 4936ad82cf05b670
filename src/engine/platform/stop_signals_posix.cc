#include "engine/platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace velmor::platform {

namespace {

std::mutex handler_mutex;
std::function<void(int)> handler;
std::atomic<int> stop_signal{0};

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void wait_for_stop_signals(sigset_t set) {
  for (;;) {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) != 0) continue;
    // The first signal decides how the run ends; later ones arrive while the
    // handler is already killing the children.
    int expected = 0;
    if (!stop_signal.compare_exchange_strong(expected, signal_number)) continue;
    std::function<void(int)> call;
    {
      std::lock_guard lock(handler_mutex);
      call = handler;
    }
    if (call) call(signal_number);
  }
}

}  // namespace

void watch_stop_signals(std::function<void(int signal_number)> on_stop) {
  static std::once_flag started;
  {
    std::lock_guard lock(handler_mutex);
    handler = std::move(on_stop);
  }
  std::call_once(started, [] {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : STOP_SIGNALS) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(wait_for_stop_signals, set).detach();
  });
}

bool stop_requested() { return stop_signal.load() != 0; }

void hold_if_stopping() {
  if (!stop_requested()) return;
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

int stop_exit_status(int signal_number) { return 128 + signal_number; }

const char* stop_signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "Ctrl+C";
    case SIGTERM:
      return "SIGTERM";
    case SIGHUP:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void write_to_stdout(const char* text) {
  std::size_t left = std::strlen(text);
  while (left > 0) {
    const ssize_t n = ::write(STDOUT_FILENO, text, left);
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

void exit_now(int status) { std::_Exit(status); }

}  // namespace velmor::platform
