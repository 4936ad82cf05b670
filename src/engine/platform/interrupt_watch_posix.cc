/*
 * Keeps one handler under a mutex and one detached thread that waits for SIGINT and runs it. The
 * handler is stored before the thread starts, so the first signal already finds it.
 */
#include "engine/platform/interrupt_watch.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace velmor::platform {

namespace {

std::mutex handler_mutex;
std::function<void()> handler;

void wait_for_interrupts(sigset_t set) {
  for (;;) {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) != 0) continue;
    std::function<void()> call;
    {
      std::lock_guard lock(handler_mutex);
      // Copied so that it runs without the lock; a handler calling watch_interrupts would
      // otherwise deadlock.
      call = handler;
    }
    if (call) call();
  }
}

}  // namespace

void watch_interrupts(std::function<void()> on_interrupt) {
  static std::once_flag started;
  {
    std::lock_guard lock(handler_mutex);
    handler = std::move(on_interrupt);
  }
  std::call_once(started, [] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    // Must precede the thread's start: the thread inherits the mask, and sigwait needs the signal
    // blocked.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(wait_for_interrupts, set).detach();
  });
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
