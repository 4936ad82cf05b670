#pragma once

// What the two systems' halves of stop_signals share: the handler and the first stop
// live in stop_signals.cc; each system's file starts its own watch and hands each
// stop it sees to deliver_stop_signal.

namespace velmor::platform {

// Starts watching the system's stop events (called once, by watch_stop_signals).
void start_stop_watch();

// Records the first stop and calls the handler with it, on the calling thread; a
// later stop changes nothing. False only when the first stop finds no handler set,
// so that the system's own handling may end the program.
bool deliver_stop_signal(int signal_number);

}  // namespace velmor::platform
