/*
 * Starts real child processes through Process and checks their exit status, output, kill paths and
 * launch errors. The fixture builds each Process with a context whose VINST_PROCESS is the suite's
 * parameter, so the same cases run for each name that process_backends() returns. PROCS, the
 * registry of children, is shared state: a child is listed there from its start until it has ended
 * or its entry is removed, and the teardown expects it empty. The cases rely on a Unix shell, and
 * some on /proc. The plain tests at the end cover the debug lines and the listing of running
 * programs.
 */
#include "engine/process/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "engine/platform/simulated_windows_os_services.h"
#include "engine/process/child_launcher.h"
#include "engine/process/process_registry.h"
#include "unit/process/process_backends.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using velmor::testing::read_file;
using velmor::testing::TempDir;

// A process that is a zombie nobody reaps (PID 1 here does not) is dead too.
bool process_alive(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  // The program name stands in parentheses and may itself hold blanks or a closing one, so the
  // state letter is found from the last parenthesis: in "42 (sh) S 1" it is two characters further
  // on.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Polls every 5 ms until the predicate holds or the limit has passed. The predicate is tested
// before the clock, so it runs at least once, even with a limit of zero.
template <typename Predicate>
bool eventually(Predicate predicate, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Every case runs for each back-end this executable has (VINST_PROCESS selects it).
class ProcessTest : public ::testing::TestWithParam<std::string> {
 protected:
  // PROCS outlives the fixture, so a child left in it would show up in the tests that run
  // afterwards.
  void TearDown() override { EXPECT_TRUE(PROCS.empty()) << "a test left a child registered"; }
  Process make(std::string cmd, std::optional<std::string> logfile = std::nullopt,
               std::optional<std::string> cwd = std::nullopt) const {
    return Process(std::move(cmd), std::move(logfile), std::move(cwd), context_);
  }
  TempDir dir_;
  // googletest builds a new fixture object for each test and has set GetParam() by then, so it can
  // be used in this initialiser.
  platform::Context context_ = velmor::testing::context_with_environment({{"VINST_PROCESS", GetParam()}});
};

INSTANTIATE_TEST_SUITE_P(Backends, ProcessTest, ::testing::ValuesIn(velmor::testing::process_backends()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST_P(ProcessTest, ExitStatusDecidesTheTimedRunAndTheChildLeavesTheRegistry) {
  struct Case {
    const char* cmd;
    int exit_code;
    bool ok;
  };
  // A child ended by a signal reports the negated signal number: the third shell sends itself
  // SIGTERM, which is 15, so -15 is expected.
  for (const Case& c : {Case{"sh -c \"exit 0\"", 0, true}, Case{"sh -c \"exit 3\"", 3, false},
                        Case{"sh -c \"kill -TERM $$\"", -15, false}}) {
    SCOPED_TRACE(c.cmd);
    Process process = make(c.cmd);
    ASSERT_TRUE(process.start()) << process.last_error();
    EXPECT_TRUE(PROCS.contains_pid(process.get_pid()));
    process.set_poll_interval(5ms);
    const TimedRunResult result = process.run_until_timeout(10s);
    EXPECT_EQ(result.ok, c.ok);
    // The error text stays empty even for the failed cases: a bad exit status shows in ok and in
    // get_exitcode(), while the text is for a time-out.
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(process.get_exitcode(), c.exit_code);
    EXPECT_FALSE(PROCS.contains_pid(process.get_pid()));
  }
}

TEST_P(ProcessTest, WaitUntilFinishedCollectsTheStatus) {
  Process process = make("sh -c \"exit 7\"");
  ASSERT_TRUE(process.start());
  process.wait_until_finished();
  EXPECT_EQ(process.get_exitcode(), 7);
  EXPECT_FALSE(process.is_running());
}

TEST_P(ProcessTest, AChildThatRunsTooLongIsKilled) {
  // Records each value the wait reports, so that the test can check that the notice was used and
  // where it starts.
  struct Notice : BusyNotice {
    void elapsed(int seconds) override { calls.push_back(seconds); }
    std::vector<int> calls;
  } notice;
  Process process = make("sleep 30");
  ASSERT_TRUE(process.start());
  // get_exitcode() gives 0 for a running child as well as for a successful one, so only
  // is_running() can tell the two apart.
  EXPECT_TRUE(process.is_running());
  EXPECT_EQ(process.get_exitcode(), 0);  // still running
  process.set_poll_interval(10ms);
  const auto started = std::chrono::steady_clock::now();
  const TimedRunResult result = process.run_until_timeout(150ms, &notice);
  // Far below the 30 seconds of the sleep, so passing proves that the limit of 150 ms ended the
  // wait; the rest is slack for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "The process is taking too long.");
  EXPECT_FALSE(process.is_running());
  // SIGKILL is signal 9, hence -9.
  EXPECT_EQ(process.get_exitcode(), -9);
  EXPECT_FALSE(PROCS.contains_pid(process.get_pid()));
  ASSERT_FALSE(notice.calls.empty());
  // The first report comes before a whole second has passed, so it carries 0.
  EXPECT_EQ(notice.calls.front(), 0);
}

TEST_P(ProcessTest, KillingAChildAlsoKillsTheProgramsItStarted) {
  // A product installer that is a script starting a long program of its own.
  const auto pid_file = dir_ / "grandchild.pid";
  // $! is the pid of the sleep in the background, and the closing wait keeps the script itself
  // alive, so both processes exist when the kill comes.
  const auto script = dir_.write("installer.sh",
                                 "sleep 30 &\n"
                                 "echo $! > \"$1\"\n"
                                 "wait\n");
  Process process = make("sh " + script.string() + " " + pid_file.string());
  ASSERT_TRUE(process.start());
  int grandchild = 0;
  // The shell creates the pid file before echo fills it, so the read is repeated until a number
  // can be parsed.
  ASSERT_TRUE(eventually([&] {
    std::ifstream in(pid_file);
    return static_cast<bool>(in >> grandchild);
  }));
  ASSERT_TRUE(process_alive(grandchild));
  EXPECT_TRUE(process.kill());
  EXPECT_FALSE(process.is_running());
  EXPECT_FALSE(PROCS.contains_pid(process.get_pid()));
  // The grandchild is not a child of this program and cannot be waited for; its end is seen only
  // through /proc, perhaps a moment later.
  EXPECT_TRUE(eventually([&] { return !process_alive(grandchild); }));
}

TEST_P(ProcessTest, KillAllFromAnotherThreadEndsTheWaitsOfWorkers) {
  Process::kill_children_processes();  // an empty registry: nothing happens
  constexpr int kWorkers = 3;
  std::atomic<int> started{0};
  // Each worker writes only to its own index and the main thread reads after the joins, so the
  // vectors need no lock.
  std::vector<int> exit_codes(kWorkers, 0);
  std::vector<TimedRunResult> results(kWorkers);
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      Process process = make("sleep 30");
      if (!process.start()) return;
      // Counted after start() has succeeded, so the main thread calls the kill only once all three
      // children are registered.
      ++started;
      // Worker 0 waits without a limit and the other two with one, so the kill has to end both
      // kinds of wait.
      if (i == 0) {
        process.wait_until_finished();
      } else {
        process.set_poll_interval(5ms);
        results[i] = process.run_until_timeout(20s);
      }
      exit_codes[i] = process.get_exitcode();
    });
  }
  ASSERT_TRUE(eventually([&] { return started == kWorkers; }));
  Process::kill_children_processes();
  for (std::thread& worker : workers) worker.join();
  for (int i = 0; i < kWorkers; ++i) EXPECT_EQ(exit_codes[i], -9) << "worker " << i;
  EXPECT_FALSE(results[1].ok);
  EXPECT_EQ(results[1].error, "");  // killed by someone else: a failed status, not a time-out
  EXPECT_TRUE(PROCS.empty());
}

TEST_P(ProcessTest, OutputIsAppendedToTheLogFileWithStandardErrorMerged) {
  // The line already in the file shows that the log is opened for appending and not emptied.
  const auto log = dir_.write("install.log", "earlier line\n");
  Process process = make("sh -c \"echo out; echo err >&2\"", log.string());
  ASSERT_TRUE(process.start());
  process.wait_until_finished();
  EXPECT_EQ(read_file(log), "earlier line\nout\nerr\n");
}

TEST_P(ProcessTest, ALogFileThatCannotBeOpenedDoesNotStopTheChild) {
  // The parent directory does not exist, so the log cannot be created; the output is lost but the
  // child still runs and its status is collected.
  Process process = make("sh -c \"echo out\"", (dir_ / "missing-dir" / "install.log").string());
  ASSERT_TRUE(process.start());
  process.wait_until_finished();
  EXPECT_EQ(process.get_exitcode(), 0);
}

TEST_P(ProcessTest, AChildWritingMuchWithoutALogFileNeverBlocks) {
  // Far more than a pipe holds: a pipe that nobody reads would stop the child.
  Process process = make("head -c 50000000 /dev/zero");
  ASSERT_TRUE(process.start());
  process.set_poll_interval(5ms);
  // The limit turns a blocked child into a failed result instead of a test that hangs.
  const TimedRunResult result = process.run_until_timeout(20s);
  EXPECT_TRUE(result.ok) << result.error;
}

TEST_P(ProcessTest, RunsInTheGivenWorkingDirectory) {
  const auto log = dir_ / "pwd.log";
  Process process = make("pwd -P", log.string(), dir_.str());
  ASSERT_TRUE(process.start());
  process.wait_until_finished();
  // pwd -P prints the path with symbolic links resolved, so the expected path goes through
  // canonical(); a temporary directory reached through a link would differ otherwise.
  EXPECT_EQ(read_file(log), std::filesystem::canonical(dir_.path()).string() + "\n");
}

TEST_P(ProcessTest, AFailedStartSaysWhyAndRegistersNothing) {
  Process missing = make("/velmor/no-such-installer /S");
  EXPECT_FALSE(missing.start());
  EXPECT_EQ(missing.last_error(),
            "The process could not be started.\ncommand: /velmor/no-such-installer /S\n");
  ASSERT_TRUE(missing.thread_exc_info().has_value());
  EXPECT_THAT(*missing.thread_exc_info(), HasSubstr("/velmor/no-such-installer"));
  EXPECT_EQ(missing.get_pid(), 0);
  EXPECT_FALSE(missing.is_running());

  // The unmatched quote does not stop the attempt by itself. The program is still tried, and only
  // when that fails do both messages appear, joined without a break.
  Process unmatched = make("\"/velmor/no such");
  EXPECT_FALSE(unmatched.start());
  EXPECT_EQ(unmatched.last_error(),
            "Found unmatched double quote in command.The process could not be started.\n"
            "command: \"/velmor/no such\n");
}

TEST_P(ProcessTest, AnUnmatchedQuoteIsNoErrorWhenTheLaunchSucceeds) {
  const auto log = dir_ / "out.log";
  Process process = make("echo \"half", log.string());
  ASSERT_TRUE(process.start());
  process.wait_until_finished();
  EXPECT_EQ(read_file(log), "half\n");
  EXPECT_EQ(process.last_error(), "");
}

TEST_P(ProcessTest, RemoveProcessDropsTheEntryAndADestroyedProcessKillsItsChild) {
  int pid = 0;
  {
    Process process = make("sleep 30");
    ASSERT_TRUE(process.start());
    pid = process.get_pid();
    // With the entry gone, the kill expected at the end of the block cannot depend on the
    // registry.
    Process::remove_process(pid);
    EXPECT_FALSE(PROCS.contains_pid(pid));
  }
  // Checked without polling: the destructor must have finished the kill before it returns.
  EXPECT_FALSE(process_alive(pid));
}

// Only the exact word "qprocess" selects QProcess, and only where the program has
// it (the wizard); elsewhere the debug line says the native back-end stays.
TEST(ProcessBackendTest, DebugLinesFollowTheEnvironment) {
  const std::string qprocess_line = qprocess_launcher() ? "Using QProcess for installation subprocesses"
                                                        : "QProcess is not available";
  struct Case {
    std::map<std::string, std::string> env;
    bool says_qprocess;
    bool prints;
  };
  // The second row differs from the first only in letter case and does not select QProcess. In the
  // last row VINST_DEBUG is set but empty, which counts as off, so nothing at all is printed.
  for (const Case& c : {Case{{{"VINST_DEBUG", "1"}, {"VINST_PROCESS", "qprocess"}}, true, true},
                        Case{{{"VINST_DEBUG", "1"}, {"VINST_PROCESS", "QProcess"}}, false, true},
                        Case{{{"VINST_DEBUG", "1"}}, false, true},
                        Case{{{"VINST_DEBUG", ""}, {"VINST_PROCESS", "qprocess"}}, false, false}}) {
    std::ostringstream out;
    Process process("sh -c \"exit 0\"", std::nullopt, std::nullopt, velmor::testing::context_with_environment(c.env), &out);
    ASSERT_TRUE(process.start());
    process.wait_until_finished();
    EXPECT_EQ(out.str().find(qprocess_line) != std::string::npos, c.says_qprocess)
        << out.str();
    if (c.prints) {
      EXPECT_THAT(out.str(), HasSubstr("command array: ['sh', '-c', 'exit 0']"));
      EXPECT_THAT(out.str(), HasSubstr("return code is 0"));
    } else {
      EXPECT_EQ(out.str(), "");
    }
  }
}

TEST(RunningProgramsTest, ListsTheProgramsOfTheSystem) {
  const auto [ok, listing] = Process::get_unix_running_processes();
  EXPECT_TRUE(ok) << listing;
  EXPECT_THAT(listing, StartsWith("UID"));
  // The blanks around the pid keep 42 from matching inside 1420.
  EXPECT_THAT(listing, HasSubstr(" " + std::to_string(getpid()) + " "));

  TempDir dir;
  platform::Context windows = platform::simulated_windows_context(dir.str(), velmor::testing::environment_of({}));
  auto simulated = std::make_shared<platform::SimulatedWindowsOsServices>(dir.str());
  simulated->set_running_programs({{4, "lumetra.exe", "lumetra.exe -x"}, {8, "explorer.exe", ""}});
  windows.os = simulated;
  // Only the program names come back, in the order given; the pids and command lines are left out.
  EXPECT_EQ(Process::get_win_running_processes(windows),
            (std::vector<std::string>{"lumetra.exe", "explorer.exe"}));
  EXPECT_TRUE(Process::get_win_running_processes(platform::native_context()).empty());
}

}  // namespace
}  // namespace velmor
