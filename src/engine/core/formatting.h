#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velmor {

// ---- Durations ------------------------------------------------------------------------

// A duration split into whole days (86400 s), whole hours and whole minutes of the
// remainder, and the seconds left over (a fraction stays).
struct TimeUnits {
  std::int64_t days = 0;
  std::int64_t hours = 0;
  std::int64_t minutes = 0;
  double seconds = 0;
};

// Negative and non-finite durations count as 0.
TimeUnits time_extract_units(double seconds);

// Hours (days included), minutes and seconds with at least two digits each, joined by
// colons; fractions of a second are dropped: 3725 -> "01:02:05", 90061 -> "25:01:01".
std::string format_time_seconds_hms_colons(double seconds);

// The non-zero units as "<n>d", "<n>h", "<n>m", "<n>s" separated by blanks:
// 3725 -> "1h 2m 5s", 3605 -> "1h 5s", 0 -> "", 0.5 -> "0s".
std::string format_time_seconds_hms_spaces(double seconds);

// ---- Byte counts ----------------------------------------------------------------------

// Steps of 1024 (binary) or of 1000 (decimal) between the unit symbols.
enum class ByteStep { binary, decimal };

// A byte count for the screen: divided by the step while above 999, printed with one
// decimal below 9.95 and as a whole number from 9.95 up, then the separator and the unit
// symbol ("", "K", "M", ... "Y"); no letter for bytes follows. An integral count that
// needs no division prints as it is (512 -> "512 "); a fractional one follows the
// decimal rule (512.0 -> "512 ", 5.0 -> "5.0 "). 1536 -> "1.5 K", 10 MiB -> "10 M".
std::string format_bytes(double number, ByteStep decimal = ByteStep::binary,
                         std::string_view separator = " ");

namespace detail {
std::string format_whole_bytes(std::uint64_t number, ByteStep step, std::string_view separator);
}

template <std::integral Count>
std::string format_bytes(Count number, ByteStep decimal = ByteStep::binary,
                         std::string_view separator = " ") {
  if (number < 0) return format_bytes(static_cast<double>(number), decimal, separator);
  return detail::format_whole_bytes(static_cast<std::uint64_t>(number), decimal, separator);
}

// ---- Product lists --------------------------------------------------------------------

// A line break, then "* <title>" and a line break for each title; empty for no titles.
std::string format_product_title_to_list_item(const std::vector<std::string>& titles);

// "A", "A and B", "A B and C": the last title joined with " and ", the others by blanks.
std::string format_product_title_to_string(const std::vector<std::string>& titles);

}  // namespace velmor
