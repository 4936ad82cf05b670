/*
 * Runs scripted installers under the Linux, Windows and device archive watches and checks
 * progress, logs, clean-up and the moment the watch ends. Completion and percentage lines drive
 * the ProgressState, while ordinary output ends up in the installation log. On Linux the child's
 * output passes through the product log below the target; the Windows script writes its completion
 * lines there itself. A watch can end while the child still runs, yet the run returns after the
 * child has ended, so the tests count polls to tell the two moments apart. reset has to come
 * first, with the number of completions to expect.
 */
#include "engine/monitor/installer_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/log/console_logger.h"
#include "engine/monitor/progress_sink.h"
#include "engine/platform/log_file.h"
#include "support/fake_context.h"
#include "support/scripted_program.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using testing::process_alive;
using testing::read_file;
using testing::TempDir;
namespace fs = std::filesystem;

// What a watch sent out, and how many polls it made (every wait is a poll): a
// watch that has ended makes no more polls while its child still runs.
struct Recorder : ProgressSink {
  std::mutex mutex;
  std::vector<int> shown;
  std::vector<std::string> statuses;
  std::atomic<int> polls{0};
  // Stays at -1 until 100 is shown, so a test can tell that from 100 shown at poll 0.
  int polls_at_100 = -1;

  void percentage_shown(int value) override {
    std::lock_guard lock(mutex);
    shown.push_back(value);
    if (value == 100) polls_at_100 = polls;
  }
  void status_text(const std::string& text) override {
    std::lock_guard lock(mutex);
    statuses.push_back(text);
  }
};

// A temporary installation target, an installation log and child programs
// written as steps (support/scripted_program.h); polls every 10 ms.
struct WatchFixture {
  // Declared first and so destroyed last, after the log file that lies in it.
  TempDir dir;
  Options options;
  Recorder sink;
  // The addresses taken here and in the constructor, and the captured this in the sleep callback,
  // tie the fixture to its place; a copy would go on counting in the first one.
  ProgressState progress{&sink};
  platform::Context context;
  WatchSettings settings;
  std::unique_ptr<LogFile> log;
  std::ostringstream console;
  ConsoleLogger logger{false, console};

  explicit WatchFixture(const std::string& platform_word = "linux",
                        std::map<std::string, std::string> environment = {}) {
    options.platform = platform_word;
    options.target_dir = (dir / "target").string();
    context = platform_word == "windows"
                  ? platform::simulated_windows_context((dir / "machine").string(), testing::environment_of(environment))
                  : testing::context_with_environment(environment);
    if (platform_word == "windows") context.files = testing::windows_machine_files((dir / "machine/drives").string());
    // Each wait between polls passes through here, which is what makes the polls countable. The
    // wait is real, as the child runs in real time.
    context.sleep = [this](std::chrono::milliseconds wait) {
      ++sink.polls;
      std::this_thread::sleep_for(wait);
    };
    settings.poll_interval = 10ms;
    settings.context = &context;
    log = LogFile::open((dir / "installation.log").string()).file;
  }

  std::string script(const std::string& name, const std::vector<std::string>& steps) {
    return testing::scripted_program(dir, name, steps);
  }
  std::string installation_log() { return read_file(dir / "installation.log"); }
};

TEST(InstallerLogPaths, ProductAndDeviceArchiveLogsOfBothPlatforms) {
  Options options;
  // The separator follows options.platform and not the host, so one binary can check both kinds.
  // The device archive log does not depend on the product, and a product's folder need not be
  // named after its key, as the second row shows.
  const struct {
    const char* platform;
    const char* target;
    const char* product;
    const char* product_log;
    const char* device_log;
  } cases[] = {
      {"linux", "/opt/velmor", "lumetra", "/opt/velmor/lumetra/log", "/opt/velmor/lumetra/common/devinfo/lda.log"},
      {"linux", "/opt/velmor", "programmer", "/opt/velmor/luprogrammer/log", "/opt/velmor/lumetra/common/devinfo/lda.log"},
      {"windows", "C:\\velmor", "sylvar", "C:\\velmor\\lumetra\\sylvar\\log",
       "C:\\velmor\\lumetra\\common\\devinfo\\lda.log"},
  };
  for (const auto& c : cases) {
    options.platform = c.platform;
    options.target_dir = c.target;
    EXPECT_EQ(product_log_path(options, c.product), c.product_log);
    EXPECT_EQ(device_archive_log_path(options), c.device_log);
  }
}

TEST(InstallerWatches, WithoutATargetNothingRunsAndNoFileIsTouched) {
  WatchFixture f;
  f.options.target_dir.reset();
  // Would leave a file behind if it were run, which the last check looks for.
  const std::string installer = f.script("setup.run", {"append " + (f.dir / "ran").string() + " ran"});
  const InstallerCommand command{installer, "Lumetra", "lumetra"};
  for (const InstallerRunResult& result :
       {run_linux_installer(f.options, command, *f.log, f.progress, f.settings),
        run_device_archive_command(f.options, command, *f.log, f.progress, f.settings),
        run_windows_installer(f.options, command, f.logger, *f.log, f.progress, f.settings)}) {
    EXPECT_FALSE(result.started);
    EXPECT_EQ(result.start_error, "The installation directory is not set.");
  }
  EXPECT_FALSE(fs::exists(f.dir / "ran"));
}

TEST(LinuxInstallerWatch, TwoArchivesEndTheWatchOnTheLineAfterTheLastCompletion) {
  WatchFixture f;
  f.progress.reset(2);
  // After its last line the installer waits until the test lets it end.
  const std::string installer =
      f.script("setup.run", {"out INSTALL_PERCENTAGE:40", "sleep 100", "out INSTALL_COMPLETE", "sleep 100",
                             "out   Unpacking second archive  ", "sleep 100", "out INSTALL_COMPLETE", "sleep 100",
                             "out INSTALLER cleaning", "out Cleaning up", "await $1 20000", "out after the end"});
  // The path goes to the script as its first argument, where await waits for the file to appear.
  const fs::path release = f.dir / "release";
  int polls_while_waiting = -1;
  std::thread releaser([&] {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    // The count begins once the script's last line before await is in the product log; the
    // deadline keeps a broken run from hanging the test.
    while (read_file(f.dir / "target/lumetra/log").find("Cleaning up") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(5ms);
    const int before = f.sink.polls;
    std::this_thread::sleep_for(500ms);  // 50 polls if the watch were still going
    polls_while_waiting = f.sink.polls - before;
    std::ofstream(release.string()) << "go";
  });
  const auto result = run_linux_installer(f.options, {installer + " " + release.string(), "Lumetra", "lumetra"},
                                          *f.log, f.progress, f.settings);
  // join must come before the first ASSERT, which could leave the function and destroy a thread
  // that is still joinable, ending the program. It also makes polls_while_waiting readable without
  // a lock.
  releaser.join();
  ASSERT_TRUE(result.started) << result.start_error;
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(f.progress.current_progress(), 100);
  EXPECT_EQ(f.sink.shown.front(), 0);
  EXPECT_LE(polls_while_waiting, 1) << "the line after the last completion ends the watch";
  EXPECT_TRUE(testing::gone(f.dir / "target/lumetra/log")) << "the product log is deleted";
  EXPECT_TRUE(fs::is_directory(f.dir / "target/lumetra"));
  // Lines that begin with INSTALL are left out, "INSTALLER cleaning" among them; the rest is
  // trimmed, and output written after the watch ended still arrives.
  EXPECT_EQ(f.installation_log(), "Unpacking second archive\nCleaning up\nafter the end\n");
}

TEST(LinuxInstallerWatch, InstallerEndingEarlyEndsTheWatchAndItsStatusIsReturned) {
  WatchFixture f;
  f.progress.reset(2);
  fs::create_directories(f.dir / "target/lumetra");
  // Two completions match the reset above: if this stale log were read, progress would reach 100
  // at once.
  std::ofstream(f.dir / "target/lumetra/log") << "INSTALL_COMPLETE\nINSTALL_COMPLETE\nstale\n";
  const std::string installer = f.script("setup.run", {"out INSTALL_PERCENTAGE:30", "err disk full", "exit 3"});
  const auto result =
      run_linux_installer(f.options, {installer, "Lumetra", "lumetra"}, *f.log, f.progress, f.settings);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_LT(f.progress.current_progress(), 100) << "the stale log of an earlier run was deleted first";
  EXPECT_EQ(f.installation_log(), "disk full\n");
  EXPECT_TRUE(testing::gone(f.dir / "target/lumetra/log"));
}

TEST(LinuxInstallerWatch, CancelKillsTheInstallerAndTestHookRaises) {
  {
    WatchFixture f;
    f.progress.reset(1);
    std::atomic<bool> cancel{false};
    f.settings.cancel = &cancel;
    const std::string installer = f.script("setup.run", {"pid $1", "out INSTALL_PERCENTAGE:10", "sleep 30000"});
    // Cancelled once the installer runs (its process id written) and the watch has polled a few times.
    std::thread canceller([&] {
      const auto deadline = std::chrono::steady_clock::now() + 20s;
      // Both conditions are needed: the polls show that the watch is running, and the process id
      // must be in the file before std::stoi reads it below, since an empty text would make it
      // throw.
      while ((f.sink.polls < 5 || read_file(f.dir / "pid").empty()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
      cancel = true;
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = run_linux_installer(f.options, {installer + " " + (f.dir / "pid").string(), "Lumetra", "lumetra"},
                                            *f.log, f.progress, f.settings);
    canceller.join();
    EXPECT_TRUE(result.cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_FALSE(process_alive(std::stoi(read_file(f.dir / "pid"))));
  }
  {
    // This variable makes the run throw TestHookException while the installer is going.
    WatchFixture f("linux", {{"VINST_TEST_EXCEP", "1"}});
    f.progress.reset(1);
    const std::string installer = f.script("setup.run", {"pid $1", "out INSTALL_PERCENTAGE:10", "sleep 30000"});
    EXPECT_THROW(
        {
          try {
            run_linux_installer(f.options, {installer + " " + (f.dir / "pid").string(), "Lumetra", "lumetra"}, *f.log,
                                f.progress, f.settings);
          } catch (const TestHookException& e) {
            // The inner handler checks the text and throws again so that EXPECT_THROW still sees
            // the type.
            EXPECT_STREQ(e.what(), "this is a test exception");
            throw;
          }
        },
        TestHookException);
    EXPECT_FALSE(process_alive(std::stoi(read_file(f.dir / "pid")))) << "the installer does not outlive the failure";
  }
}

TEST(WindowsInstallerWatch, RunsInTheTargetOrItsNearestExistingAncestorAndEndsAtTheCompletionLine) {
  for (const bool target_exists : {false, true}) {
    WatchFixture f("windows");
    f.progress.reset(1);
    const fs::path product_log = f.dir / "target/lumetra/log";
    if (target_exists) {
      // A product log left by an earlier run is deleted before the installer starts.
      fs::create_directories(product_log.parent_path());
      std::ofstream(product_log) << "INSTALL_COMPLETE\n";
    }
    // $1 is the fixture's directory. flag-if-exists creates stale if the earlier log is still
    // there, and it has to run before the script's own append creates a new one. The final sleep
    // of 500 ms is worth about 50 polls, far more than the 2 allowed after 100.
    const std::string installer =
        f.script("setup.exe", {"cwd $1/cwd", "mkdir $1/target/lumetra", "flag-if-exists $1/target/lumetra/log $1/stale",
                               "append $1/target/lumetra/log INSTALL_PERCENTAGE:50", "sleep 100",
                               "append $1/target/lumetra/log INSTALL_COMPLETE", "out out", "sleep 500"});
    const auto result = run_windows_installer(f.options, {installer + " " + f.dir.str(), "Lumetra Pro", "lumetra"},
                                              f.logger, *f.log, f.progress, f.settings);
    const std::string name = target_exists ? "existing target" : "missing target";
    ASSERT_TRUE(result.started) << name << ": " << result.start_error;
    EXPECT_EQ(result.exit_code, 0) << name;
    // With a missing target the nearest existing ancestor is dir; an existing target is the
    // working directory itself. The file cwd shows which one was used.
    EXPECT_EQ(read_file(f.dir / "cwd"), (target_exists ? (f.dir / "target").string() : f.dir.str()) + "\n") << name;
    EXPECT_FALSE(fs::exists(f.dir / "stale")) << name;
    EXPECT_EQ(f.progress.current_progress(), 100) << name;
    ASSERT_GE(f.sink.polls_at_100, 0) << name;
    EXPECT_LE(f.sink.polls - f.sink.polls_at_100, 2) << name << ": the completion line ends the watch";
    EXPECT_TRUE(testing::gone(product_log)) << name << ": the product log is deleted afterwards";
    ASSERT_FALSE(f.sink.statuses.empty()) << name;
    EXPECT_EQ(f.sink.statuses.front(), "Preparing to install Lumetra Pro ...") << name;
    EXPECT_NE(f.installation_log().find("out\n"), std::string::npos) << name << ": the output goes to the log";
  }
}

TEST(WindowsInstallerWatch, StartFailureIsReturnedWithItsTexts) {
  WatchFixture f("windows");
  f.progress.reset(1);
  const auto result = run_windows_installer(f.options, {(f.dir / "missing.exe").string(), "Lumetra", "lumetra"},
                                            f.logger, *f.log, f.progress, f.settings);
  EXPECT_FALSE(result.started);
  EXPECT_NE(result.start_error.find("The process could not be started."), std::string::npos) << result.start_error;
  EXPECT_TRUE(result.launch_failure.has_value());
}

TEST(DeviceArchiveWatch, ErrorLinesFailThePackageAndTheLogIsCopiedAndDeleted) {
  WatchFixture f;
  // With three completions expected, one does not bring the total to 100, yet a single completion
  // ends this watch, unlike the Linux installer's, which waits for the whole count.
  f.progress.reset(3);
  const std::string loader =
      f.script("lumetra_sh", {"out Loading family A", "out Error: family A is damaged", "out INSTALL_COMPLETE",
                              "sleep 100", "out   Error: family B is missing  ", "out Error: family C is missing",
                              "out  Loaded ", "sleep 200"});
  const auto result =
      run_device_archive_command(f.options, {loader + " --load", "Devices", "devices"}, *f.log, f.progress, f.settings);
  ASSERT_TRUE(result.started) << result.start_error;
  // The last error wins. Families B and C are reported after the completion, so lines written
  // after the watch has ended still count.
  EXPECT_EQ(result.device_error, std::optional<std::string>("Error: family C is missing"));
  EXPECT_EQ(f.installation_log(),
            "Loading family A\nError: family A is damaged\nError: family B is missing\nError: family C is missing\n"
            "Loaded\n");
  EXPECT_TRUE(testing::gone(f.dir / "target/lumetra/common/devinfo/lda.log"));
  EXPECT_FALSE(f.progress.lda_completed()) << "the completion ended the watch and was cleared";
}

}  // namespace
}  // namespace velmor
