/*
 * Turns an environment lookup into yes or no; even "0" is yes.
 */
#include "engine/platform/environment.h"

namespace velmor {

bool environment_switch(const Environment& env, const std::string& name) {
  auto value = env(name);
  return value && !value->empty();
}

}  // namespace velmor
