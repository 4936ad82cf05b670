/*
 * Supplies the Process tests with the single back-end name subprocess.
 */
#include "unit/process/process_backends.h"

namespace velmor::testing {

std::vector<std::string> process_backends() { return {"subprocess"}; }

}  // namespace velmor::testing
