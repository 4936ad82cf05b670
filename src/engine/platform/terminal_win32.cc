/*
 * Measures the console's visible window, not its buffer, which can be wider.
 */
#include "engine/platform/terminal.h"

#include <windows.h>

namespace velmor::platform {

std::optional<int> stdout_terminal_columns() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return std::nullopt;
  // Both edges are inclusive: Left 0 and Right 119 make 120 columns.
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  if (columns <= 0) return std::nullopt;
  return columns;
}

}  // namespace velmor::platform
