#include "engine/monitor/progress_state.h"

#include "engine/monitor/progress_sink.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmor {
namespace {

TEST(ProgressState, PercentagesOfAPackageAccumulateOverItsFiles) {
  std::vector<int> shown;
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

TEST(ProgressState, ShownPercentageNeverFallsExceptWhenTheFileStartsAgain) {
  std::vector<int> shown;
  CallbackSink sink([&](int p) { shown.push_back(p); });
  ProgressState progress(&sink);
  progress.reset(1);
  progress.set_progress_percentage(40);  // shown by the page before this file's first line
  progress.update_download_progress("DOWNLOAD_PERCENTAGE:30");
  EXPECT_EQ(progress.current_progress(), 40);
  progress.update_download_progress("DOWNLOAD_PERCENTAGE:60");
  // The server answered the resumed request with the whole file: the tool counts from 0 again.
  progress.update_download_progress("DOWNLOAD_PERCENTAGE:0");
  EXPECT_EQ(progress.current_progress(), 0);
  progress.update_download_progress("DOWNLOAD_PERCENTAGE:10");
  EXPECT_EQ(shown, (std::vector<int>{0, 40, 60, 0, 10}));
}

TEST(ProgressState, WithoutCommandsNoPercentageIsShown) {
  std::vector<int> shown;
  CallbackSink sink([&](int p) { shown.push_back(p); });
  ProgressState progress(&sink);
  progress.reset(0);
  progress.update_download_progress("DOWNLOAD_PERCENTAGE:50");
  progress.update_download_progress("DOWNLOAD_COMPLETE");
  EXPECT_EQ(shown, std::vector<int>{0});
}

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

}  // namespace
}  // namespace velmor
