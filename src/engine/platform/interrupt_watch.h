#pragma once

#include <functional>

namespace velmor::platform {

// Hands SIGINT (Ctrl+C) to `on_interrupt`, called on a thread of its own, so that
// the handler may take locks, kill children and print before it ends the program.
// SIGINT is blocked in the calling thread (and so in every thread it starts later,
// which inherit the mask) and waited for by the watching thread. Call it once,
// early, before other threads are started; later calls replace the handler.
// Children started through the platform layer get a clean signal mask.
void watch_interrupts(std::function<void()> on_interrupt);

// Writes `text` to standard output with one system call: safe while another
// thread is in the middle of printing, where a stream is not.
void write_to_stdout(const char* text);

// Ends the program at once with `status`, without running destructors or
// flushing streams (other threads may be holding them).
[[noreturn]] void exit_now(int status);

}  // namespace velmor::platform
