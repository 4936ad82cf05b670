#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace velmor::platform {

// The calendar time of `when` in the local time zone; none when the system cannot
// convert it.
std::optional<std::tm> local_calendar_time(std::time_t when);

// A local time written with a strftime format ("%m-%d-%Y %H:%M:%S"); now by default.
// Empty when the time cannot be converted.
std::string local_time_text(const char* format, std::time_t when = std::time(nullptr));

// A local time in the C library's asctime form ("Wed Jun 30 21:49:08 1993"), in
// English whatever the locale; empty when the time cannot be converted.
std::string asctime_text(std::time_t when);

}  // namespace velmor::platform
