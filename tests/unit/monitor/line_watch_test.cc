#include "engine/monitor/line_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmor {
namespace {

TEST(LineWatch, InterpretsOnlyLinesThatChanged) {
  ProgressState progress;
  progress.reset(2);
  LineWatch watch(progress, "windows");
  EXPECT_FALSE(watch.offer("").interpreted);  // a missing log
  EXPECT_TRUE(watch.offer("INSTALL_COMPLETE").ends);
  // The same completion line read again is not counted a second time.
  EXPECT_FALSE(watch.offer("INSTALL_COMPLETE").interpreted);
  EXPECT_EQ(progress.total_percentage_x_cmd_count(), 100);
  EXPECT_EQ(progress.current_progress(), 50);
}

// One Windows poll per row: the monitor's estimate and the product log's last line.
struct PollRow {
  std::optional<int> estimate;
  const char* line;
  int shown;      // current progress after the poll
  bool ends;
  bool hook;
};

void run_polls(NsisProgress mode, const std::vector<PollRow>& rows, const char* name) {
  ProgressState progress;
  progress.reset(1);
  WindowsInstallerPoll poll(progress, mode);
  int waits = 0;
  int reads = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const PollRow& row = rows[i];
    const auto outcome = poll.poll(
        row.estimate, [&] { ++reads; return std::string(row.line); }, [&] { ++waits; });
    EXPECT_EQ(progress.current_progress(), row.shown) << name << " poll " << i;
    EXPECT_EQ(outcome.ends, row.ends) << name << " poll " << i;
    EXPECT_EQ(outcome.hook_point, row.hook) << name << " poll " << i;
  }
  EXPECT_EQ(waits, static_cast<int>(rows.size())) << name;
  if (mode == NsisProgress::estimate_only) {
    EXPECT_EQ(reads, 0) << name << ": the installer's lines are not read";
  }
}

TEST(WindowsInstallerPoll, EstimateBelowFifteenThenTheInstallersLines) {
  run_polls(NsisProgress::installer_lines,
            {
                {3, "", 3, false, false},
                {14, "", 14, false, false},
                {15, "", 14, false, false},  // from 15 on the estimate is not used
                {40, "INSTALL_PERCENTAGE:30", 30, false, true},
                {std::nullopt, "INSTALL_PERCENTAGE:30", 30, false, false},  // unchanged: not interpreted
                {std::nullopt, "INSTALL_PERCENTAGE:20", 30, false, true},   // lower: ignored
                {std::nullopt, "INSTALL_COMPLETE", 100, true, false},
            },
            "installer lines");
}

TEST(WindowsInstallerPoll, EstimateAloneEndsAtNinetyNineWhateverTheInstallerWrote) {
  run_polls(NsisProgress::estimate_only,
            {
                {3, "INSTALL_COMPLETE", 3, false, true},
                {60, "INSTALL_COMPLETE", 60, false, true},
                {98, "", 98, false, true},
                {99, "", 99, true, false},
            },
            "estimate only");
}

}  // namespace
}  // namespace velmor
