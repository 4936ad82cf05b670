/*
 * Formats durations, byte counts and product titles as text. Both duration formats split the
 * seconds with time_extract_units(); byte counts of either kind end in with_unit(), whole numbers
 * up to 999 directly and the rest after scaling.
 */
#include "engine/core/formatting.h"

#include <fmt/format.h>

#include <array>
#include <cmath>

namespace velmor {

// ---- Durations ------------------------------------------------------------------------

TimeUnits time_extract_units(double seconds) {
  // NaN and infinity must not reach the casts below, where converting them to an integer is
  // undefined.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  TimeUnits u;
  // Each step takes whole units off the remainder: 90061 gives 1 day and leaves 3661, then 1 hour
  // and 61, then 1 minute and 1 second.
  double days = std::floor(seconds / 86400);
  double rest = seconds - days * 86400;
  double hours = std::floor(rest / 3600);
  rest -= hours * 3600;
  double minutes = std::floor(rest / 60);
  rest -= minutes * 60;
  u.days = static_cast<std::int64_t>(days);
  u.hours = static_cast<std::int64_t>(hours);
  u.minutes = static_cast<std::int64_t>(minutes);
  u.seconds = rest;
  return u;
}

std::string format_time_seconds_hms_colons(double seconds) {
  TimeUnits u = time_extract_units(seconds);
  return fmt::format("{:02}:{:02}:{:02}", u.days * 24 + u.hours, u.minutes,
                     static_cast<std::int64_t>(u.seconds));
}

std::string format_time_seconds_hms_spaces(double seconds) {
  TimeUnits u = time_extract_units(seconds);
  std::string out;
  auto add = [&out](std::int64_t value, char unit) {
    if (!out.empty()) out.push_back(' ');
    fmt::format_to(std::back_inserter(out), "{}{}", value, unit);
  };
  if (u.days != 0) add(u.days, 'd');
  if (u.hours != 0) add(u.hours, 'h');
  if (u.minutes != 0) add(u.minutes, 'm');
  // A fraction of a second counts as a non-zero unit and shows as "0s".
  if (u.seconds != 0) add(static_cast<std::int64_t>(u.seconds), 's');
  return out;
}

// ---- Byte counts ----------------------------------------------------------------------

namespace {

constexpr std::array<std::string_view, 9> UNIT_SYMBOLS = {"", "K", "M", "G", "T",
                                                          "P", "E", "Z", "Y"};

std::string with_unit(std::string number, std::string_view separator, size_t unit) {
  number.append(separator).append(UNIT_SYMBOLS[unit]);
  return number;
}

// The number after division: one decimal below 9.95, a whole number from there up.
std::string scaled(double value) {
  // From 9.95 up, one decimal could round to "10.0"; switching there gives "10" instead.
  return value < 9.95 ? fmt::format("{:.1f}", value) : fmt::format("{:.0f}", value);
}

}  // namespace

std::string format_bytes(double number, ByteStep decimal, std::string_view separator) {
  const double step = decimal == ByteStep::decimal ? 1000 : 1024;
  size_t unit = 0;
  // The limit is 999 for both steps, so a number has at most three digits before its unit: 1000 in
  // binary steps is divided to 0.98 and prints as "1.0 K". The second condition stops at the last
  // symbol, however large the number.
  while (number > 999 && unit + 1 < UNIT_SYMBOLS.size()) {
    number /= step;
    ++unit;
  }
  return with_unit(scaled(number), separator, unit);
}

namespace detail {

std::string format_whole_bytes(std::uint64_t number, ByteStep step, std::string_view separator) {
  // Skips scaled(), which would print 5 as "5.0".
  if (number <= 999) return with_unit(std::to_string(number), separator, 0);
  return format_bytes(static_cast<double>(number), step, separator);
}

}  // namespace detail

// ---- Product lists --------------------------------------------------------------------

std::string format_product_title_to_list_item(const std::vector<std::string>& titles) {
  if (titles.empty()) return {};
  std::string out = "\n";
  for (const auto& title : titles) out.append("* ").append(title).append("\n");
  return out;
}

std::string format_product_title_to_string(const std::vector<std::string>& titles) {
  std::string out;
  for (size_t i = 0; i < titles.size(); ++i) {
    // Only the last title gets " and "; a single title has no separator.
    if (i > 0) out.append(i + 1 == titles.size() ? " and " : " ");
    out.append(titles[i]);
  }
  return out;
}

}  // namespace velmor
