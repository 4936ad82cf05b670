/*
 * Runs small shell programs to check the exit status, the report of a failed start, and a kill
 * that comes from another thread.
 */
#include "engine/platform/run_attached.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

using velmor::testing::TempDir;

TEST(RunAttached, ExitStatusAndAProgramThatCannotStart) {
  EXPECT_EQ(run_attached({"/bin/sh", "-c", "exit 3"}).exit_code, 3);
  const AttachedRun missing = run_attached({"/nonexistent/program"});
  EXPECT_FALSE(missing.started);
  EXPECT_NE(missing.error.find("/nonexistent/program"), std::string::npos);
  // Nothing runs: killing is a no-op.
  kill_attached_program();
}

TEST(RunAttached, KillEndsTheProgramAndWhatItStartedFromAnotherThread) {
  TempDir dir;
  const std::string marker = (dir / "grandchild_done").string();
  const std::string started = (dir / "started").string();
  // The program starts a grandchild that would write the marker a little later.
  auto run = std::async(std::launch::async, [&] {
    // The call blocks until the program ends, so it runs on a thread of its own while the test
    // thread does the killing.
    return run_attached(
        {"/bin/sh", "-c", "(sleep 0.5; touch '" + marker + "') & touch '" + started + "'; sleep 30"});
  });
  // Waits up to 5 seconds. The shell touches this file after putting the grandchild in the
  // background, so both exist when the kill comes.
  for (int i = 0; i < 1000 && !std::filesystem::exists(started); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(std::filesystem::exists(started));
  kill_attached_program();
  // Left alone, the program would sleep 30 seconds, so an end within 10 is due to the kill.
  ASSERT_EQ(run.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the program was not killed";
  const AttachedRun result = run.get();
  EXPECT_TRUE(result.started);
  // An end by signal is reported as the negative signal number, -9 here.
  EXPECT_EQ(result.exit_code, -SIGKILL);
  // The grandchild would write its marker after 0.5 seconds; waiting 0.8 gives it time to do so if
  // it is alive.
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  EXPECT_FALSE(std::filesystem::exists(marker)) << "the grandchild survived";
}

}  // namespace
}  // namespace velmor::platform
