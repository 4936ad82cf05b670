#pragma once

#include <functional>

namespace velmor::platform {

// The signals that stop a run the way Ctrl+C does: SIGINT, SIGTERM (kill, a
// service manager, a shutdown) and SIGHUP (a closed terminal or SSH session).
//
// Hands each of them to `on_stop`, with the signal's number, on a thread of its
// own, so that the handler may take locks, kill children and print before it
// ends the program (with exit_now). The signals are blocked in the calling
// thread (and so in every thread it starts later, which inherit the mask) and
// waited for by the watching thread. Call it once, early, before other threads
// are started; later calls replace the handler. Children started through the
// platform layer get a clean signal mask. Only the first signal is handed on:
// a second Ctrl+C while the handler works changes nothing.
void watch_stop_signals(std::function<void(int signal_number)> on_stop);

// Whether a stop signal has arrived. The run's own thread checks it where it
// would otherwise carry on with a step the handler is ending (a product
// installer the handler killed reads as a failed command).
bool stop_requested();

// When a stop signal has arrived, parks the calling thread for good: the
// handler ends the program. Returns at once otherwise.
void hold_if_stopping();

// The exit status of a run a signal stopped: 128 plus the signal's number, as
// a shell reports it (130 for Ctrl+C, 143 for SIGTERM, 129 for SIGHUP).
int stop_exit_status(int signal_number);

// How the console names a stop signal: "Ctrl+C", "SIGTERM" or "SIGHUP".
const char* stop_signal_name(int signal_number);

// Writes `text` to standard output with one system call: safe while another
// thread is in the middle of printing, where a stream is not.
void write_to_stdout(const char* text);

// Ends the program at once with `status`, without running destructors or
// flushing streams (other threads may be holding them).
[[noreturn]] void exit_now(int status);

}  // namespace velmor::platform
