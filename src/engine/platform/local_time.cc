/*
 * Turns a time_t into text by way of local_calendar_time, either through strftime with the
 * caller's format or from fixed English name tables.
 */
#include "engine/platform/local_time.h"

#include <fmt/format.h>

namespace velmor::platform {

std::string local_time_text(const char* format, std::time_t when) {
  const std::optional<std::tm> local = local_calendar_time(when);
  if (!local) return {};
  char text[128];
  const std::size_t length = std::strftime(text, sizeof text, format, &*local);
  // strftime returns 0 when the text does not fit in 128 bytes, so the result is then empty.
  return std::string(text, length);
}

std::string asctime_text(std::time_t when) {
  static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::optional<std::tm> t = local_calendar_time(when);
  if (!t || t->tm_wday < 0 || t->tm_wday > 6 || t->tm_mon < 0 || t->tm_mon > 11) return {};
  // The width of 3 also supplies the space after the month: day 5 gives "Jun  5", day 30 gives
  // "Jun 30".
  return fmt::format("{} {}{:3d} {:02d}:{:02d}:{:02d} {}", DAYS[t->tm_wday], MONTHS[t->tm_mon], t->tm_mday,
                     t->tm_hour, t->tm_min, t->tm_sec, 1900 + t->tm_year);
}

}  // namespace velmor::platform
