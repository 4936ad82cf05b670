#include "engine/transfer/text_progress_callback.h"

#include <gtest/gtest.h>

#include <sstream>

namespace velmor {
namespace {

std::string blanks(size_t n) { return std::string(n, ' '); }
std::string backspaces(size_t n) { return std::string(n, '\b'); }

// A meter drawing into a string on a clock the test moves by hand.
struct MeterFixture : ::testing::Test {
  std::ostringstream out;
  double now = 0;

  std::unique_ptr<TextProgressCallback> meter(std::string_view platform) {
    auto m = std::make_unique<TextProgressCallback>(out, platform, [this] { return now; });
    m->set_current_file("/nowhere/file.bin");
    return m;
  }
};

TEST_F(MeterFixture, FieldsOfTheMeterLine) {
  auto m = meter("linux");
  now = 42;  // 42 of 100 bytes in 42 s: 58 s to go
  (*m)(100, 42, 0, 0);
  EXPECT_EQ(m->meter(), "file.bin" + blanks(17) + "  42% |======" + blanks(10) +
                            "|   42 B/ 100 B eta 58s");
}

TEST_F(MeterFixture, ZeroStateShowsNoTimeRemaining) {
  auto m = meter("linux");
  now = 3;
  (*m)(0, 0, 0, 0);
  EXPECT_EQ(m->meter(), "file.bin" + blanks(17) + "   0% |" + blanks(16) + "|    0 B/   0 B");
}

TEST_F(MeterFixture, LongNamesAreCutAndSizesUseUnits) {
  auto m = std::make_unique<TextProgressCallback>(out, "linux", [this] { return now; });
  m->set_current_file("/nowhere/lumetra_devices_family_cyclone_v_2.tar");
  now = 10;
  (*m)(3 * 1048576, 1048576 + 524288, 0, 0);  // half of 3 MiB in 10 s
  EXPECT_EQ(m->meter(), "lumetra_devices_family_cy  50% |========" + blanks(8) +
                            "| 1.5 MB/3.0 MB eta 10s");
}

TEST_F(MeterFixture, LinuxDrawsOverTheOldMeterWithBlanksAndBackspaces) {
  auto m = meter("linux");
  now = 42;
  (*m)(100, 42, 0, 0);
  const std::string first = m->meter();
  EXPECT_EQ(out.str(), first + backspaces(first.size()));

  out.str("");
  now = 100;  // still 42 bytes: same percentage, but the estimate moves to 138 s
  (*m)(100, 42, 0, 0);
  const std::string second = m->meter();
  ASSERT_NE(second, first);
  EXPECT_EQ(out.str(), blanks(first.size()) + backspaces(first.size()) + second +
                           backspaces(second.size()));
}

TEST_F(MeterFixture, TheSameTextTwiceWritesNothing) {
  auto m = meter("linux");
  now = 42;
  (*m)(100, 42, 0, 0);
  out.str("");
  (*m)(100, 42, 0, 0);
  now = 43;  // a second later the estimate is 59.7 s: within the hysteresis, same text
  (*m)(100, 42, 0, 0);
  EXPECT_EQ(out.str(), "");
}

TEST_F(MeterFixture, WindowsPadsAShorterMeterAndReturnsTheCarriage) {
  auto m = meter("windows");
  now = 42;
  (*m)(100, 42, 0, 0);
  const std::string first = m->meter();
  EXPECT_EQ(out.str(), first + "\r");

  out.str("");
  (*m)(100, 100, 0, 0);  // complete: the time-remaining text disappears
  const std::string second = m->meter();
  ASSERT_LT(second.size(), first.size());
  EXPECT_EQ(out.str(), second + blanks(first.size() - second.size()) + "\r");

  out.str("");
  now = 43;
  (*m)(200, 42, 0, 0);  // longer again: no padding
  EXPECT_EQ(out.str(), m->meter() + "\r");
}

}  // namespace
}  // namespace velmor
