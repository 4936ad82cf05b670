#pragma once

#include <exception>
#include <optional>
#include <string>

namespace velmor {

// A text for the log naming a captured failure: its type (demangled) and, for a
// std::exception, its message, as "<type>: <message>". None when nothing was captured.
// No call trace is added: on Linux the stack of the throw is gone by the time the failure
// is caught and C++20 offers no portable way to keep it.
std::optional<std::string> format_exception(const std::exception_ptr& failure);

}  // namespace velmor
