/*
 * Looks up release attributes, so that callers need not handle missing ones.
 */
#include "engine/catalogue/release_catalogue.h"

namespace velmor {

std::string get_release_info(const Parser& release, const std::string& name) {
  return release.get_attribute("release", name).value_or("");
}

}  // namespace velmor
