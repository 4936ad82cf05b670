#pragma once

#include <optional>

namespace velmor::platform {

// The width in columns of the terminal that standard output writes to; none when
// standard output is not a terminal or the terminal does not tell.
std::optional<int> stdout_terminal_columns();

}  // namespace velmor::platform
