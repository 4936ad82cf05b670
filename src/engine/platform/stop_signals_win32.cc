#include "engine/platform/stop_signals.h"

#include <csignal>
#include <cstring>

#include "engine/platform/stop_signal_delivery.h"
#include "engine/platform/win32_support.h"

namespace velmor::platform {

namespace {

// Windows has no SIGHUP; a closed console window is its counterpart and reports
// the number a shell would.
constexpr int CLOSED_CONSOLE = 1;

// The console's events in the terms of the signals: Ctrl+C and Ctrl+Break stop
// a run like SIGINT, a closed console window like SIGHUP, a log-off or shutdown
// like SIGTERM. 0 for an event that is not a stop.
int signal_of(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      return SIGINT;
    case CTRL_CLOSE_EVENT:
      return CLOSED_CONSOLE;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      return SIGTERM;
    default:
      return 0;
  }
}

// The system calls this on a thread of its own. The handler ends the program
// with exit_now; after a closed window the system would end it a few seconds
// later anyway. A later event while the handler works is swallowed.
BOOL WINAPI on_console_event(DWORD event) {
  const int signal_number = signal_of(event);
  if (signal_number == 0) return FALSE;
  return deliver_stop_signal(signal_number) ? TRUE : FALSE;
}

}  // namespace

void start_stop_watch() { SetConsoleCtrlHandler(on_console_event, TRUE); }

const char* stop_signal_name(int signal_number) {
  switch (signal_number) {
    case SIGINT:
      return "Ctrl+C";
    case SIGTERM:
      return "SIGTERM";
    case CLOSED_CONSOLE:
      return "SIGHUP";
    default:
      return "a signal";
  }
}

void write_to_stdout(const char* text) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode)) {
    // A console shows UTF-16; the bytes of UTF-8 would come out in its code page.
    const std::wstring wide = win32::widen(text);
    DWORD written = 0;
    WriteConsoleW(out, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::size_t left = std::strlen(text);
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(out, text, static_cast<DWORD>(left), &written, nullptr) || written == 0) return;
    text += written;
    left -= written;
  }
}

}  // namespace velmor::platform
