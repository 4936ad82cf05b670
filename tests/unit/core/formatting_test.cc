/*
 * Checks the text forms of durations, byte counts and product lists. The tables put many rows
 * right at the borders where a unit, a digit or the number of decimals changes. A byte count ends
 * in a separator and a unit letter, so a count without a unit keeps a trailing blank unless an
 * empty separator is passed.
 */
#include "engine/core/formatting.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

constexpr double HOUR = 3600;
constexpr double DAY = 86400;

TEST(TimeExtractUnits, SplitsIntoDaysHoursMinutesAndSecondsKeepingTheFraction) {
  TimeUnits u = time_extract_units(DAY + 2 * HOUR + 3 * 60 + 4.5);
  EXPECT_EQ(u.days, 1);
  EXPECT_EQ(u.hours, 2);
  EXPECT_EQ(u.minutes, 3);
  EXPECT_DOUBLE_EQ(u.seconds, 4.5);
}

TEST(FormatTime, ColonsAndSpaces) {
  struct Case {
    double seconds;
    const char* colons;
    const char* spaces;
  };
  // Fractions of a second are cut, not rounded: 5.9 shows as 5. The colon form has no field for
  // days, so a day and an hour is 25:00:00, and the hours may grow to three digits. The spaced
  // form leaves out units that are zero, as in "1h 5s", and is empty for exactly 0 but "0s" for
  // 0.5.
  const Case cases[] = {
      {0, "00:00:00", ""},
      {0.5, "00:00:00", "0s"},
      {45, "00:00:45", "45s"},
      {75, "00:01:15", "1m 15s"},
      {HOUR + 2 * 60 + 5, "01:02:05", "1h 2m 5s"},
      {HOUR + 5, "01:00:05", "1h 5s"},
      {HOUR + 5.9, "01:00:05", "1h 5s"},
      {DAY + HOUR + 60 + 1, "25:01:01", "1d 1h 1m 1s"},
      {DAY, "24:00:00", "1d"},
      {DAY + HOUR, "25:00:00", "1d 1h"},
      {100 * HOUR - 1, "99:59:59", "4d 3h 59m 59s"},
      {100 * HOUR, "100:00:00", "4d 4h"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_time_seconds_hms_colons(c.seconds), c.colons) << c.seconds;
    EXPECT_EQ(format_time_seconds_hms_spaces(c.seconds), c.spaces) << c.seconds;
  }
}

TEST(FormatBytes, IntegralCounts) {
  struct Case {
    long long number;
    const char* text;
  };
  // 1000 already moves to the next unit although it is less than 1024: 1000 / 1024 is about 0.98
  // and prints as "1.0 K".
  const Case cases[] = {
      {0, "0 "},
      {512, "512 "},
      {999, "999 "},
      {1000, "1.0 K"},
      {1536, "1.5 K"},
      {10137, "9.9 K"},   // 9.899 K
      {10188, "9.9 K"},   // 9.949 K: still below 9.95
      {10189, "10 K"},    // 9.950 K
      {10240, "10 K"},
      {999 * 1024, "999 K"},
      {999 * 1024 + 1, "1.0 M"},  // above 999 K moves to the next unit
      {1048576, "1.0 M"},
      {10 * 1048576LL, "10 M"},
      {1LL << 40, "1.0 T"},
      {1LL << 60, "1.0 E"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_bytes(c.number), c.text) << c.number;
}

TEST(FormatBytes, FractionalCountsDecimalStepAndSeparator) {
  EXPECT_EQ(format_bytes(512.0), "512 ");
  // A small double keeps one decimal even without a unit, unlike the integral 0 above, which
  // prints as "0 ".
  EXPECT_EQ(format_bytes(5.0), "5.0 ");
  EXPECT_EQ(format_bytes(9.95 * 1024), "10 K");
  EXPECT_EQ(format_bytes(9.9 * 1024), "9.9 K");
  EXPECT_EQ(format_bytes(1000000, ByteStep::decimal), "1.0 M");
  // The divisor is 1000 here, so 1024 is 1.024 K and rounds to 1.0.
  EXPECT_EQ(format_bytes(1024, ByteStep::decimal), "1.0 K");
  EXPECT_EQ(format_bytes(2 * 1024, ByteStep::binary, ""), "2.0K");
  EXPECT_EQ(format_bytes(512, ByteStep::binary, ""), "512");
  // Beyond the last symbol the number keeps growing instead of the unit.
  EXPECT_EQ(format_bytes(1e30), "827181 Y");
}

TEST(ProductLists, ListItemsAndSentence) {
  using Titles = std::vector<std::string>;
  EXPECT_EQ(format_product_title_to_list_item({}), "");
  EXPECT_EQ(format_product_title_to_list_item({"A"}), "\n* A\n");
  EXPECT_EQ(format_product_title_to_list_item({"A", "B"}), "\n* A\n* B\n");

  EXPECT_EQ(format_product_title_to_string(Titles{}), "");
  EXPECT_EQ(format_product_title_to_string({"A"}), "A");
  EXPECT_EQ(format_product_title_to_string({"A", "B"}), "A and B");
  // "and" joins just the last two titles; the ones before are separated by a blank, without a
  // comma.
  EXPECT_EQ(format_product_title_to_string({"A", "B", "C"}), "A B and C");
  EXPECT_EQ(format_product_title_to_string({"A", "B", "C", "D"}), "A B C and D");
}

}  // namespace
}  // namespace velmor
