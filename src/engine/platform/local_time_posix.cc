/*
 * Converts through localtime_r into the caller's own tm, so threads share no static result.
 */
#include "engine/platform/local_time.h"

namespace velmor::platform {

std::optional<std::tm> local_calendar_time(std::time_t when) {
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return std::nullopt;
  return local;
}

}  // namespace velmor::platform
