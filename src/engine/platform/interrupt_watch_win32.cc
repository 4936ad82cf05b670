#include "engine/platform/interrupt_watch.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/platform/win32_support.h"

namespace velmor::platform {

namespace {

std::mutex handler_mutex;
std::function<void()> handler;

// The system calls this on a thread of its own for Ctrl+C, Ctrl+Break and the
// closing of the console window. After a close the process has a few seconds
// before the system ends it; the handler ends it sooner.
BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  std::function<void()> call;
  {
    std::lock_guard lock(handler_mutex);
    call = handler;
  }
  if (!call) return FALSE;
  call();
  return TRUE;
}

}  // namespace

void watch_interrupts(std::function<void()> on_interrupt) {
  static std::once_flag installed;
  {
    std::lock_guard lock(handler_mutex);
    handler = std::move(on_interrupt);
  }
  std::call_once(installed, [] { SetConsoleCtrlHandler(on_console_event, TRUE); });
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

void exit_now(int status) { std::_Exit(status); }

}  // namespace velmor::platform
