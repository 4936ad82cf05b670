/*
 * Asks the terminal driver for its window size; a reported width of 0 counts as unknown.
 */
#include "engine/platform/terminal.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace velmor::platform {

std::optional<int> stdout_terminal_columns() {
  winsize ws{};
  if (isatty(STDOUT_FILENO) && ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
    return ws.ws_col;
  return std::nullopt;
}

}  // namespace velmor::platform
