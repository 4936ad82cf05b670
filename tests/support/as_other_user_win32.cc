#include "support/as_other_user.h"

namespace velmor::testing {

// Windows has no super-user for whom permission bits do not count: the check runs
// here, as it does on Linux without root.
bool run_without_root(const std::function<bool()>& check) { return check(); }

}  // namespace velmor::testing
