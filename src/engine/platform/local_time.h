#pragma once

#include <string>

namespace velmor::platform {

// The local time now, written with a strftime format ("%m-%d-%Y %H:%M:%S").
std::string local_time_text(const char* format);

}  // namespace velmor::platform
