#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmor {

// Looks up an environment variable; none when it is not set. Passed to the code
// that reads the environment so that tests can give it their own.
using Environment = std::function<std::optional<std::string>(const std::string&)>;

// The process's own environment.
Environment process_environment();

// A switch counts as set when the variable holds any non-empty text, whatever it says.
bool environment_switch(const Environment& env, const std::string& name);

// Every variable of the process's own environment as "NAME=value", in the order the
// system keeps them.
std::vector<std::string> environment_entries();

// Removes a variable from the process's own environment, so that the programs it
// starts from then on do not inherit it.
void unset_environment_variable(const std::string& name);

}  // namespace velmor
