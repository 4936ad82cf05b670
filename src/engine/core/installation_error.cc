/*
 * Gives the prefixed text to the runtime_error base first, so that what() can already be logged
 * here.
 */
#include "engine/core/installation_error.h"

namespace velmor {

InstallationError::InstallationError(const std::string& error, LogFunction log)
    : std::runtime_error("Error: " + error), error_(error), log_(std::move(log)) {
  if (log_) log_(what());
}

}  // namespace velmor
