/*
 * Feeds downloader and installer log lines to a ProgressState and checks the percentages that
 * reach its sink, along with the signals that a file or a watch has ended. A reset sets how many
 * commands share the bar and shows 0; percentages then count towards a total that is divided by
 * that number. Between resets the bar only moves up, and lines without a usable number leave it
 * alone.
 */
#include "engine/monitor/progress_state.h"

#include "engine/monitor/progress_sink.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmor {
namespace {

// With two files, 40 shows 40 / 2 = 20 and 100 shows 50. The completed file keeps its 100, so the
// next file's 50 gives (100 + 50) / 2 = 75. The checksum line, "x" and 101 leave the bar where it
// is and still let the watch go on.
TEST(ProgressState, PercentagesOfAPackageAccumulateOverItsFiles) {
  std::vector<int> shown;
  // The vector and the sink are declared before the state, which is given a plain pointer to the
  // sink and so must not outlive it.
  CallbackSink sink([&](int p) { shown.push_back(p); });
  ProgressState progress(&sink);
  progress.reset(2);
  for (const char* line : {"DOWNLOAD_PERCENTAGE:40", "DOWNLOAD_PERCENTAGE:100", "DOWNLOAD_COMPLETE",
                           "CHECKSUM_PERCENTAGE:50", "DOWNLOAD_PERCENTAGE:50", "DOWNLOAD_PERCENTAGE:x",
                           "DOWNLOAD_PERCENTAGE:101"})
    EXPECT_EQ(progress.update_download_progress(line).step, WatchStep::carry_on) << line;
  EXPECT_EQ(shown, (std::vector<int>{0, 20, 50, 75}));
  EXPECT_EQ(progress.current_progress(), 75);
}

TEST(ProgressState, ShownPercentageNeverFalls) {
  std::vector<int> shown;
  CallbackSink sink([&](int p) { shown.push_back(p); });
  ProgressState progress(&sink);
  progress.reset(1);
  progress.set_progress_percentage(40);  // shown by the page before this file's first line
  progress.update_download_progress("DOWNLOAD_PERCENTAGE:30");
  EXPECT_EQ(progress.current_progress(), 40);
  progress.update_download_progress("DOWNLOAD_PERCENTAGE:60");
  // The server answered a resumed request with the whole file: the tool counts
  // from 0 again, and the bar stays until the new run passes it.
  progress.update_download_progress("DOWNLOAD_PERCENTAGE:0");
  progress.update_download_progress("DOWNLOAD_PERCENTAGE:10");
  EXPECT_EQ(progress.current_progress(), 60);
  progress.update_download_progress("DOWNLOAD_PERCENTAGE:70");
  EXPECT_EQ(shown, (std::vector<int>{0, 40, 60, 70}));
}

// There is no share to work out with a count of 0, so only the reset's 0 reaches the sink.
TEST(ProgressState, WithoutCommandsNoPercentageIsShown) {
  std::vector<int> shown;
  CallbackSink sink([&](int p) { shown.push_back(p); });
  ProgressState progress(&sink);
  progress.reset(0);
  progress.update_download_progress("DOWNLOAD_PERCENTAGE:50");
  progress.update_download_progress("DOWNLOAD_COMPLETE");
  EXPECT_EQ(shown, std::vector<int>{0});
}

// CHECKSUM_COMPLETE, not DOWNLOAD_COMPLETE, finishes a file. Of the DOWNLOAD_FAILED lines, 404 and
// 4001 ask for a repeat while 500 and 6004 do not; their error text is the line itself without
// trailing spaces.
TEST(ProgressState, EndingAndFailureLines) {
  const struct {
    const char* line;
    WatchStep step;
    std::string error;
    bool repeat;
  } cases[] = {
      {"CHECKSUM_COMPLETE", WatchStep::file_done, "", false},
      {"DOWNLOAD_COMPLETE", WatchStep::carry_on, "", false},
      {"DOWNLOAD_CORRUPTED", WatchStep::failed, "Download corrupted", false},
      {"DOWNLOAD_ABORT: cancelled", WatchStep::failed, "Download aborted", false},
      {"DOWNLOAD_HTTPS_UNSUPPORTED: x", WatchStep::failed, "Attempt to download using HTTPS connection is unsupported",
       false},
      {"DOWNLOAD_FAILED: 404 server responded with 404 status  ", WatchStep::failed,
       "DOWNLOAD_FAILED: 404 server responded with 404 status", true},
      {"DOWNLOAD_FAILED: 4001 connection refused", WatchStep::failed, "DOWNLOAD_FAILED: 4001 connection refused", true},
      {"DOWNLOAD_FAILED: 500 server responded with 500 status", WatchStep::failed,
       "DOWNLOAD_FAILED: 500 server responded with 500 status", false},
      // A rejected proxy login is not repeated: repeating it could lock the account.
      {"DOWNLOAD_FAILED: 6004 Authentication failed", WatchStep::failed, "DOWNLOAD_FAILED: 6004 Authentication failed",
       false},
      {"some text from the server", WatchStep::carry_on, "", false},
  };
  for (const auto& c : cases) {
    ProgressState progress;
    progress.reset(1);
    const DownloadLineOutcome outcome = progress.update_download_progress(c.line);
    EXPECT_EQ(outcome.step, c.step) << c.line;
    EXPECT_EQ(outcome.error, c.error) << c.line;
    EXPECT_EQ(outcome.repeat, c.repeat) << c.line;
  }
}

// A recorded sequence of installer lines: what the bar shows after each line,
// and after which line the watch ends.
struct InstallSequence {
  const char* name;
  const char* platform;
  int cmd_count;
  std::vector<const char*> lines;
  std::vector<int> shown;  // after the reset's 0
  int ends_at;             // index of the line that ends the watch; -1: none does
};

// With two Windows installers, 50 shows 25, and the completion line shows 100 / 2 = 50 and ends
// this watch although the bar is not full. Spaces around a number are accepted, as " 7 " shows,
// but 12.5 and 101 are not. With no commands counted, a completion line does not end the Linux
// watch.
TEST(ProgressState, InstallerLineSequences) {
  const InstallSequence cases[] = {
      {"windows installer completes", "windows", 1,
       {"INSTALL_PERCENTAGE:20", "INSTALL_PERCENTAGE:10", "INSTALL_PERCENTAGE:60", "INSTALL_COMPLETE"},
       {20, 60, 100}, 3},
      {"windows two installers: the first completion ends its watch at 50", "windows", 2,
       {"INSTALL_PERCENTAGE:50", "INSTALL_COMPLETE"}, {25, 50}, 1},
      {"numbers that are not whole percentages are ignored", "windows", 1,
       {"INSTALL_PERCENTAGE:x", "INSTALL_PERCENTAGE:12.5", "INSTALL_PERCENTAGE:101", "INSTALL_PERCENTAGE",
        "INSTALL_PERCENTAGE: 7 "},
       {7}, -1},
      {"without counted commands nothing is shown and other lines go on", "linux", 0,
       {"INSTALL_PERCENTAGE:50", "Unpacking", "INSTALL_COMPLETE", "done"}, {}, -1},
  };
  for (const auto& c : cases) {
    std::vector<int> shown;
    CallbackSink sink([&](int p) { shown.push_back(p); });
    ProgressState progress(&sink);
    progress.reset(c.cmd_count);
    shown.clear();
    int ended = -1;
    // Feeding stops at the first line that ends the watch, so lines placed after it in a row would
    // go untested.
    for (std::size_t i = 0; i < c.lines.size() && ended < 0; ++i)
      if (progress.update_install_progress(c.lines[i], c.platform)) ended = static_cast<int>(i);
    EXPECT_EQ(shown, c.shown) << c.name;
    EXPECT_EQ(ended, c.ends_at) << c.name;
  }
}

// 40 / 2 shows 20, one finished command shows 100 / 2 = 50, the second archive's 50 shows (100 +
// 50) / 2 = 75, and two finished commands show 100.
TEST(ProgressState, LinuxPackageWithTwoArchivesCountsTheCompletionLinesOfItsLog) {
  std::vector<int> shown;
  CallbackSink sink([&](int p) { shown.push_back(p); });
  ProgressState progress(&sink);
  progress.reset(2);
  // The reader sets the count of completion lines before each line is interpreted.
  EXPECT_FALSE(progress.update_install_progress("INSTALL_PERCENTAGE:40", "linux"));
  progress.set_completed_commands(1);
  EXPECT_FALSE(progress.update_install_progress("INSTALL_COMPLETE", "linux"));
  EXPECT_FALSE(progress.update_install_progress("INSTALL_PERCENTAGE:50", "linux"));
  progress.set_completed_commands(2);
  // Reaching 100 does not end the watch on the completion line itself; the different line that
  // follows does.
  EXPECT_FALSE(progress.update_install_progress("INSTALL_COMPLETE", "linux"));
  EXPECT_TRUE(progress.update_install_progress("Installation finished", "linux"));
  EXPECT_EQ(shown, (std::vector<int>{0, 20, 50, 75, 100}));
}

TEST(ProgressState, DeviceArchiveCompletionEndsTheWatchOnceAndIsClearedByIt) {
  ProgressState progress;
  progress.reset(3);  // not every command done: only the archive's own completion ends
  progress.set_progress_percentage(10);
  EXPECT_FALSE(progress.update_install_progress("Loading devices", "linux"));
  progress.set_lda_completed(true);
  EXPECT_TRUE(progress.update_install_progress("Loaded", "linux"));
  EXPECT_FALSE(progress.lda_completed());
  EXPECT_FALSE(progress.update_install_progress("Loaded again", "linux"));
  // Set again with no line after it, so the reset has to clear a flag that is still pending. The
  // same reset takes the bar from 10 back to 0.
  progress.set_lda_completed(true);
  progress.reset(1);
  EXPECT_FALSE(progress.lda_completed());
  EXPECT_EQ(progress.current_progress(), 0);
}

// Of the six values only the first 5 and the 100 are above the bar and within range, so only they
// are shown. The touched signal comes for each call all the same: 1 for the reset and 6 for the
// values make 7.
TEST(ProgressState, SetPercentageTakesOnlyHigherValuesInRangeButAlwaysSignals) {
  std::vector<int> shown;
  int touched = 0;
  CallbackSink sink([&](int p) { shown.push_back(p); });
  sink.on_touched = [&] { ++touched; };
  ProgressState progress(&sink);
  progress.reset(1);
  for (int value : {5, 5, 3, 101, -1, 100}) progress.set_progress_percentage(value);
  EXPECT_EQ(shown, (std::vector<int>{0, 5, 100}));
  EXPECT_EQ(touched, 7);
  EXPECT_EQ(progress.current_progress(), 100);
}

}  // namespace
}  // namespace velmor
