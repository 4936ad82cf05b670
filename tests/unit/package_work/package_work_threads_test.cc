// The work's own threads against the window thread: the hand-over of events,
// cancel from another thread, and a retried download run. Run under
// ThreadSanitizer too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "unit/package_work/scripted_watches.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::WorkFixture;
using Download = testing::ScriptedWatches::Download;

// Drains the queue as a window would until the work says it is complete.
void drain_until_complete(WorkFixture& f, PackageWork& work) {
  // At most 2000 rounds of 1 ms or more, so a flag that is never set cannot keep the test in this
  // loop.
  for (int guard = 0; guard < 2000 && !work.flags.is_complete; ++guard) {
    // The result is dropped, but events of every kind move from the queue into f.seen, so marks()
    // still finds the ones drained here.
    f.events_of(WorkEvent::Kind::completeness);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  work.join();
}

TEST(PackageWorkThreadsTest, NetworkRunMarksDownloadsThenInstalls) {
  WorkFixture f(true);
  f.download_packages_named({"Lumetra Programmer"});
  f.options.install_dict = {testing::sample_entry(testing::sample_linux_catalogue(), "programmer")};
  auto work = f.make_work();
  work->start();
  drain_until_complete(f, *work);
  // With a download thread at work, column 1 stands for the download and column 2 for the install
  // of the same package.
  EXPECT_THAT(f.marks(), ElementsAre("Lumetra Programmer@1:ok", "Lumetra Programmer@2:ok"));
  EXPECT_FALSE(work->flags.failed_install);
}

// The install page's work in a network run: the files are there already, so no
// download thread runs and the marks come from the install thread alone.
TEST(PackageWorkThreadsTest, PerFileRunInstallsWithoutADownloadThread) {
  WorkFixture f(true);
  // make_work() copies this flag into the host, so it has to be set before that call.
  f.per_file_commands = true;
  f.download_packages_named({"Lumetra Programmer"});
  f.options.install_dict = {testing::sample_entry(testing::sample_linux_catalogue(), "programmer")};
  auto work = f.make_work();
  work->start();
  drain_until_complete(f, *work);
  EXPECT_THAT(f.watches.download_calls(), ::testing::IsEmpty());
  EXPECT_THAT(f.watches.install_calls(), ElementsAre("Lumetra Programmer"));
  EXPECT_THAT(f.marks(), ElementsAre("Lumetra Programmer@1:ok"));
  EXPECT_FALSE(work->flags.failed_install);
}

TEST(PackageWorkThreadsTest, FailedDownloadWaitsForTheAnswerAndRetrySkipsWhatIsDone) {
  WorkFixture f(true);
  f.download_packages_named({"One", "Lumetra Programmer"});
  // The first command succeeds by default and the second fails with no repeats. That uses up the
  // script, so the third command, which is the retry, succeeds by the empty-script rule.
  f.watches.downloads = {Download{}, Download{0, {false, "Download aborted", false}}};
  f.options.install_dict = {testing::sample_entry(testing::sample_linux_catalogue(), "programmer")};
  auto work = f.make_work();
  work->start();
  for (int guard = 0; guard < 2000 && !work->flags.ask_for_retry_dl; ++guard)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(work->take_retry_request());
  EXPECT_FALSE(work->take_retry_request());  // asked once
  work->retry();
  drain_until_complete(f, *work);
  // One is downloaded a single time, because the retry starts at the package that failed. The
  // failed try leaves no mark.
  EXPECT_THAT(f.watches.download_calls(), ElementsAre(" --download \"One\"", " --download \"Lumetra Programmer\"",
                                                      " --download \"Lumetra Programmer\""));
  EXPECT_THAT(f.watches.install_calls(), ElementsAre("Lumetra Programmer"));
  EXPECT_THAT(f.marks(), ElementsAre("One@1:ok", "Lumetra Programmer@1:ok", "Lumetra Programmer@2:ok"));
}

TEST(PackageWorkThreadsTest, CancelDuringADownloadStartsNothingMore) {
  WorkFixture f(true);
  f.download_packages_named({"One", "Two"});
  f.options.install_dict = {testing::sample_entry(testing::sample_linux_catalogue(), "programmer")};
  // Both flags pass between the test thread and a thread of the work, hence atomic. They are
  // declared before the work, so they outlive it and the hook's references stay valid.
  std::atomic<bool> downloading{false};
  std::atomic<bool> release{false};
  f.watches.on_command = [&] {
    downloading = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  auto work = f.make_work();
  work->start();
  while (!downloading) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The thread is joined before release is set, so on_cancel() has returned while the command for
  // One is still held in the hook.
  std::thread window([&] { work->on_cancel(); });  // the window thread's Cancel
  window.join();
  release = true;
  work->join();
  EXPECT_THAT(f.watches.download_calls(), ElementsAre(" --download \"One\""));
  EXPECT_THAT(f.watches.install_calls(), IsEmpty());
  // A cancelled download is not treated as a failed one: it raises no retry question, and the work
  // does not count as complete.
  EXPECT_FALSE(work->flags.ask_for_retry_dl);
  EXPECT_FALSE(work->flags.is_complete);
}

// The window asks whether to cancel: the running command goes on, no new one
// starts until the answer, and a cancel during the hold lets the threads end.
TEST(PackageWorkThreadsTest, AHoldStartsNoNewCommandUntilReleasedOrCancelled) {
  for (const bool cancel : {false, true}) {
    WorkFixture f(false);
    const Parser& catalogue = testing::sample_linux_catalogue();
    f.options.install_dict = {testing::sample_entry(catalogue, "programmer"), testing::sample_entry(catalogue, "sylvar")};
    std::atomic<bool> running{false};
    std::atomic<bool> release{false};
    f.watches.on_command = [&] {
      running = true;
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    auto work = f.make_work();
    work->start();
    while (!running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Joining at once puts the hold in force before the first installer is let go; otherwise the
    // second one could start first.
    std::thread([&] { work->hold(); }).join();  // the window's question opens
    release = true;                               // the running installer ends meanwhile
    // A command that must not start cannot be waited for, so a wrong start gets 100 ms to show.
    // The hook would not block it, as release stays true.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_THAT(f.watches.install_calls(), ElementsAre("Lumetra Programmer")) << cancel;
    EXPECT_THAT(work->started_products(), ElementsAre(::testing::Field(&StartedProduct::product, "programmer")));
    if (cancel) {
      work->on_cancel();
    } else {
      // This ends the hold on the work; the local flag of the same name just frees the hook.
      work->release();
    }
    work->join();
    EXPECT_EQ(f.watches.install_calls().size(), cancel ? 1u : 2u) << cancel;
    EXPECT_EQ(work->over(), !cancel);
  }
}

TEST(PackageWorkThreadsTest, EventsFromSeveralThreadsArriveWholeAndInOrderPerThread) {
  std::atomic<int> wakes{0};
  WorkEventQueue queue([&wakes] { ++wakes; });
  constexpr int per_thread = 500;
  std::thread a([&] {
    for (int i = 0; i < per_thread; ++i) queue.percentage(i);
  });
  std::thread b([&] {
    for (int i = 0; i < per_thread; ++i) queue.status("s" + std::to_string(i));
  });
  std::vector<WorkEvent> seen;
  // Events are taken while both threads may still be posting, and the loop ends once 1000 have
  // come.
  while (seen.size() < 2 * per_thread) {
    for (WorkEvent& event : queue.take_all()) seen.push_back(std::move(event));
  }
  a.join();
  b.join();
  int next_percentage = 0;
  int next_status = 0;
  // Each kind comes from one thread, so a counter per kind checks that thread's order while the
  // mix of both is free: 0, s0, s1, 1 passes, but 1 before 0 fails.
  for (const WorkEvent& event : seen) {
    if (event.kind == WorkEvent::Kind::percentage) {
      EXPECT_EQ(event.value, next_percentage++);
    } else {
      EXPECT_EQ(event.text, "s" + std::to_string(next_status++));
    }
  }
  EXPECT_EQ(next_percentage, per_thread);
  EXPECT_EQ(next_status, per_thread);
  // How many posts share a wake is left open, so a single wake is enough here.
  EXPECT_GE(wakes.load(), 1);
}

}  // namespace
}  // namespace velmor
