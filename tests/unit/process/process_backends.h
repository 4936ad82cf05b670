#pragma once

#include <string>
#include <vector>

namespace velmor::testing {

// The values of VINST_PROCESS the Process cases run under in this executable:
// the engine's tests have the native back-end only, the wizard's executable adds
// QProcess.
std::vector<std::string> process_backends();

}  // namespace velmor::testing
