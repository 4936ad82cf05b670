#include "engine/transfer/progress_callback.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmor {
namespace {

using testing::TempDir;

// A record on a clock the test moves by hand; the record starts at t = 1000.
struct ProgressFixture : ::testing::Test {
  double now = 1000;
  ProgressCallback progress{[this] { return now; }};
};

TEST_F(ProgressFixture, NothingKnownYetGivesZerosEverywhere) {
  progress.set_current_file("/nowhere/lumetra-1.0.tar");
  now += 2;
  progress(0, 0, 0, 0);
  EXPECT_EQ(progress.get_percent_complete(), 0);
  EXPECT_EQ(progress.get_transfer_rate(), 0);
  EXPECT_EQ(progress.get_eta(), 0);
  EXPECT_EQ(progress.get_downloaded(), 0);
  EXPECT_EQ(progress.get_elapsed(), 2);
  EXPECT_EQ(progress.get_eta_text(), "");
}

TEST_F(ProgressFixture, PercentageRateAndTimeRemaining) {
  progress.set_current_file("/nowhere/lumetra-1.0.tar");
  EXPECT_EQ(progress.filename(), "lumetra-1.0.tar");
  EXPECT_EQ(progress.existing(), 0);
  now += 5;
  progress(1000, 250, 77, 77);  // upload counts are ignored
  EXPECT_DOUBLE_EQ(progress.get_percent_complete(), 25);
  EXPECT_DOUBLE_EQ(progress.get_transfer_rate(), 50);
  EXPECT_DOUBLE_EQ(progress.get_eta(), 15);
  EXPECT_EQ(progress.get_downloaded(), 250);
  EXPECT_DOUBLE_EQ(progress.get_elapsed(), 5);
  EXPECT_EQ(progress.total(), 1000);
}

TEST_F(ProgressFixture, NoTimeElapsedGivesZeroRateWithoutDividingByZero) {
  progress(1000, 250, 0, 0);
  EXPECT_EQ(progress.get_percent_complete(), 0);
  EXPECT_EQ(progress.get_transfer_rate(), 0);
  EXPECT_EQ(progress.get_eta(), 0);
  EXPECT_EQ(progress.get_downloaded(), 250);
}

// The bytes already on disk count towards the percentage and, as if they had arrived
// since the start, towards the rate.
TEST_F(ProgressFixture, ResumedHalfFileStartsAtHalfOnceTheTotalIsKnown) {
  TempDir dir;
  auto path = dir.write("devices.tar", std::string(1000, 'x'));
  progress.set_current_file(path.string());
  EXPECT_EQ(progress.existing(), 1000);
  EXPECT_EQ(progress.start_existing(), 1000);
  now += 1;
  // Before the server has told the length, the file must not look complete.
  progress(0, 0, 0, 0);
  EXPECT_EQ(progress.get_percent_complete(), 0);
  EXPECT_EQ(progress.get_downloaded(), 1000);
  progress(1000, 10, 0, 0);
  EXPECT_NEAR(progress.get_percent_complete(), 50.5, 1e-9);
  EXPECT_EQ(progress.total(), 2000);
  EXPECT_EQ(progress.get_downloaded(), 1010);
  EXPECT_DOUBLE_EQ(progress.get_transfer_rate(), 1010);
}

// With half of 100 bytes on disk, the estimate equals the time elapsed, so the clock
// sets the estimate directly.
TEST(ProgressEtaText, ShownTimeMovesOnlyPastTheHysteresis) {
  struct Step {
    double eta;
    const char* shown;
  };
  const std::vector<std::vector<Step>> sequences = {
      {{40, " eta 40s"}, {35, " eta 40s"}, {28, " eta 28s"}},
      {{12, " eta 12s"}, {11.5, " eta 12s"}, {10.9, " eta 10s"}},
      {{75, " eta 1m 15s"}, {50, " eta 50s"}, {45, " eta 50s"}, {40.5, " eta 40s"}},
      {{120, " eta 2m"}, {92, " eta 2m"}, {89, " eta 1m 29s"}},
      {{3 * 3600, " eta 3h"}, {90000, ""}, {3 * 3600 + 10, " eta 3h"}},
      {{0.5, " eta"}},  // too close to the 0 shown at the start to replace it
  };
  for (const auto& sequence : sequences) {
    double now = 0;
    ProgressCallback progress([&now] { return now; });
    for (const auto& step : sequence) {
      now = step.eta;
      progress(100, 50, 0, 0);
      EXPECT_EQ(progress.get_eta_text(), step.shown) << "estimate " << step.eta;
    }
  }
}

}  // namespace
}  // namespace velmor
