/*
 * Runs scripted programs in place of the download tool and checks what the watch makes of their
 * output lines: the progress, the way the watch ended, the error and whether a repeat is asked
 * for. The watch starts a child process, and the lines it prints move a ProgressState, which
 * passes values on to the sink. reset must come before the watch with the number of files, since
 * that number sets the share one file has in the total.
 */
#include "engine/monitor/download_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/monitor/progress_sink.h"
#include "support/fake_context.h"
#include "support/scripted_program.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
namespace fs = std::filesystem;

// progress, settings and the sink's callback keep addresses inside this object, so a fixture must
// stay where it was built; a copy would still point at the first one.
struct DownloadFixture {
  TempDir dir;
  std::vector<int> shown;
  CallbackSink sink{[this](int p) { shown.push_back(p); }};
  ProgressState progress{&sink};
  platform::Context context = testing::context_with_environment({});
  WatchSettings settings;
  std::string log = (dir / "velmor_installer.log").string();

  DownloadFixture() {
    settings.poll_interval = 10ms;
    // Really waits, 10 ms per poll, because the child process runs in real time.
    context.sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
    settings.context = &context;
  }

  // A stand-in for the download tool that runs `steps` (support/scripted_program.h).
  DownloadCommandLine tool(const std::string& name, const std::vector<std::string>& steps) {
    return {{testing::scripted_program(dir, name, steps), "--url", "http://example.invalid/a.bin"}, std::nullopt};
  }
};

TEST(DownloadWatch, OutcomesOfTheToolsLines) {
  // DOWNLOAD_COMPLETE already brings the percentage to 100, but the watch goes on to the check of
  // the file, which can still fail as in the corrupted row. Of the two server errors the 404 asks
  // for a repeat and the 500 does not. An unfinished last line is still read, hence 50 in the last
  // row.
  const struct {
    const char* name;
    std::vector<std::string> steps;
    bool ended;
    WatchStep step;
    std::string error;
    bool repeat;
    int progress;
  } cases[] = {
      {"verified file",
       {"out DOWNLOAD_PERCENTAGE:40", "out DOWNLOAD_COMPLETE", "out CHECKSUM_PERCENTAGE:50", "out CHECKSUM_COMPLETE",
        "sleep 200"},
       true, WatchStep::file_done, "", false, 100},
      // The reason the tool writes on standard error after its failure line must not hide the failure.
      {"retryable failure",
       {"out DOWNLOAD_PERCENTAGE:10", "out DOWNLOAD_FAILED: 404 server responded with 404",
        "err lumetra_dl: server responded with 404", "exit 1"},
       true, WatchStep::failed, "DOWNLOAD_FAILED: 404 server responded with 404", true, 10},
      {"server error", {"out DOWNLOAD_FAILED: 500 server responded with 500 ", "exit 1"}, true, WatchStep::failed,
       "DOWNLOAD_FAILED: 500 server responded with 500", false, 0},
      {"corrupted", {"out DOWNLOAD_COMPLETE", "out DOWNLOAD_CORRUPTED", "exit 1"}, true, WatchStep::failed,
       "Download corrupted", false, 100},
      {"ends without an ending line, its last line unfinished", {"part DOWNLOAD_PERCENTAGE:50"}, false,
       WatchStep::carry_on, "", false, 50},
  };
  for (const auto& c : cases) {
    DownloadFixture f;
    // What the log held before the tool ran is not the tool's: an old failure line is not read.
    std::ofstream(f.log) << "DOWNLOAD_FAILED: 404 an earlier run\n";
    f.progress.reset(1);
    const DownloadWatchResult result = watch_download_command(f.tool("lumetra_dl", c.steps), f.log, f.progress, f.settings);
    EXPECT_EQ(result.start_error, "") << c.name;
    EXPECT_EQ(result.ended_watch, c.ended) << c.name;
    EXPECT_EQ(result.outcome.step, c.step) << c.name;
    EXPECT_EQ(result.outcome.error, c.error) << c.name;
    EXPECT_EQ(result.outcome.repeat, c.repeat) << c.name;
    EXPECT_EQ(f.progress.current_progress(), c.progress) << c.name;
    EXPECT_TRUE(result.exit_code.has_value()) << c.name << ": the tool is waited for";
  }
}

TEST(DownloadWatch, TwoFilesOfAPackageAddUp) {
  DownloadFixture f;
  // Each of the two files is worth half: the finished first one gives 50, and half of the second
  // adds 25, which makes 75. No reset comes between the calls, or the first share would be lost.
  f.progress.reset(2);
  watch_download_command(f.tool("first", {"out DOWNLOAD_COMPLETE", "out CHECKSUM_COMPLETE"}), f.log, f.progress,
                         f.settings);
  const DownloadWatchResult second = watch_download_command(
      f.tool("second", {"out DOWNLOAD_PERCENTAGE:50", "exit 0"}), f.log, f.progress, f.settings);
  EXPECT_FALSE(second.ended_watch);
  EXPECT_EQ(f.progress.current_progress(), 75);
  EXPECT_EQ(f.shown, (std::vector<int>{0, 50, 75}));
}

TEST(DownloadWatch, StartFailureAndCancel) {
  DownloadFixture f;
  f.progress.reset(1);
  EXPECT_NE(watch_download_command({{(f.dir / "missing").string()}, std::nullopt}, f.log, f.progress, f.settings)
                .start_error,
            "");

  std::atomic<bool> cancel{false};
  f.settings.cancel = &cancel;
  std::thread canceller([&] {
    std::this_thread::sleep_for(100ms);
    cancel = true;
  });
  // The script would sleep for 30 s, so ending below 10 s shows that the cancel cut it short, and
  // the exit status shows a kill.
  const auto started = std::chrono::steady_clock::now();
  const DownloadWatchResult result =
      watch_download_command(f.tool("slow", {"out DOWNLOAD_PERCENTAGE:5", "sleep 30000"}), f.log, f.progress, f.settings);
  canceller.join();
  EXPECT_TRUE(result.cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  EXPECT_EQ(result.exit_code, std::optional<int>(testing::KILLED_STATUS));
}

}  // namespace
}  // namespace velmor
