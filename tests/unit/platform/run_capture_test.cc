/*
 * Runs common command-line programs and checks what is captured from them: both output streams,
 * the exit code, the reason for a failed start, and the effect of the time and size limits. A
 * program that ran and failed is kept apart from one that never started.
 */
#include "engine/platform/run_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

using ::testing::HasSubstr;

TEST(RunAndCaptureTest, KeepsStandardOutputAndErrorApartAndReportsTheExitCode) {
  // printf repeats its format for each further argument, so two values give two fields.
  const CapturedRun ok = run_and_capture({"printf", "%s|", "a b", "c"});
  EXPECT_TRUE(ok.succeeded());
  EXPECT_EQ(ok.out, "a b|c|");  // each value is one argument, no interpreter splits it
  EXPECT_EQ(ok.err, "");

  const CapturedRun failed = run_and_capture({"ls", "/velmor-no-such-entry"});
  EXPECT_TRUE(failed.started);
  EXPECT_FALSE(failed.succeeded());
  // ls ends with 2 when an entry named on its command line cannot be accessed.
  EXPECT_EQ(failed.exit_code, 2);
  EXPECT_EQ(failed.out, "");
  EXPECT_THAT(failed.err, HasSubstr("/velmor-no-such-entry"));
}

TEST(RunAndCaptureTest, PassesShellCharactersLiterally) {
  const CapturedRun run = run_and_capture({"echo", "$HOME;", "`id`", "*"});
  EXPECT_EQ(run.out, "$HOME; `id` *\n");
}

TEST(RunAndCaptureTest, ReadsLargeOutputOnBothStreamsWithoutBlocking) {
  velmor::testing::TempDir dir;
  // 1 MiB is far more than a pipe holds by default on Linux (64 KiB). A reader that emptied one
  // stream before the other would leave cat blocked on the full one, and both would wait forever.
  const auto big = dir.write("big", std::string(1 << 20, 'x'));
  // cat writes an error line for each missing file before and after the big one,
  // so both pipes fill beyond their buffers while the child runs.
  std::vector<std::string> argv = {"cat"};
  for (int i = 0; i < 3000; ++i) argv.push_back(dir.str() + "/missing-" + std::to_string(i));
  argv.push_back(big.string());
  for (int i = 3000; i < 6000; ++i) argv.push_back(dir.str() + "/missing-" + std::to_string(i));
  const CapturedRun run = run_and_capture(argv);
  // cat goes on after a missing file and reports 1 at the end, so the big file is still expected
  // whole.
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.out.size(), std::size_t{1} << 20);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 6000);
}

TEST(RunAndCaptureTest, RunsInTheGivenWorkingDirectory) {
  velmor::testing::TempDir dir;
  // -P prints the path with links resolved. The line end stays in the captured text, as output is
  // not trimmed.
  EXPECT_EQ(run_and_capture({"pwd", "-P"}, dir.str()).out, dir.str() + "\n");
}

TEST(RunAndCaptureTest, SaysWhyAProgramCannotStart) {
  const CapturedRun run = run_and_capture({"velmor-no-such-program"});
  EXPECT_FALSE(run.started);
  EXPECT_FALSE(run.succeeded());
  EXPECT_THAT(run.error, HasSubstr("velmor-no-such-program"));
  // An empty argument list must come back as not started.
  EXPECT_FALSE(run_and_capture({}).started);
}

TEST(RunAndCaptureTest, HungProgramIsStoppedAtTheTimeLimitAndOutputIsCapped) {
  CaptureLimits quick;
  quick.time_limit = std::chrono::milliseconds(300);
  const auto start = std::chrono::steady_clock::now();
  const CapturedRun hung = run_and_capture({"sleep", "30"}, {}, nullptr, quick);
  // The bound of 5 seconds leaves room for a slow machine but is well below the 30 seconds the
  // program would sleep.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(hung.started);
  EXPECT_TRUE(hung.timed_out);
  EXPECT_FALSE(hung.succeeded());
  EXPECT_THAT(hung.error, HasSubstr("sleep"));

  CaptureLimits small;
  // Only the first 1000 of 200000 bytes are kept, but the rest must still be read: if reading
  // stopped at the cap, head would block on the full pipe and never end normally.
  small.max_output = 1000;
  const CapturedRun flood = run_and_capture({"head", "-c", "200000", "/dev/zero"}, {}, nullptr, small);
  EXPECT_TRUE(flood.succeeded());  // read to the end, kept only in part
  EXPECT_EQ(flood.out.size(), 1000u);
  EXPECT_TRUE(flood.output_truncated);
}

}  // namespace
}  // namespace velmor::platform
