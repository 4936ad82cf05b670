/*
 * Turns asynchronous stop signals into ordinary calls on one detached thread. The signals are
 * blocked first, then the thread takes them one at a time with sigwait and delivers them. The
 * output function bypasses the streams, so it takes no stream lock.
 */
#include "engine/platform/stop_signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "engine/platform/stop_signal_delivery.h"

namespace velmor::platform {

namespace {

constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};

void wait_for_stop_signals(sigset_t set) {
  for (;;) {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) == 0) deliver_stop_signal(signal_number);
  }
}

}  // namespace

void start_stop_watch() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : STOP_SIGNALS) sigaddset(&set, sig);
  // Must come before the thread starts: the thread inherits the mask, and sigwait needs the
  // signals blocked, or their default action could end the program.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread(wait_for_stop_signals, set).detach();
}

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
    // Gives up quietly on an error; a partial write continues with the rest.
    if (n <= 0) return;
    text += n;
    left -= static_cast<std::size_t>(n);
  }
}

}  // namespace velmor::platform
