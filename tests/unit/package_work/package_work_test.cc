// The download run and the install run of the installation page, on the calling
// thread, with scripted command watches: marks, repeats, failures and their texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "engine/core/installation_error.h"
#include "engine/files/product_locations.h"
#include "engine/platform/environment.h"
#include "unit/package_work/scripted_watches.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace std::chrono_literals;
using testing::WorkFixture;

using Download = testing::ScriptedWatches::Download;
// Builds a scripted download that is repeated the given number of times and then ends
// unsuccessfully with this reason as its error.
Download failure(const std::string& reason, int repeats = 0) { return {repeats, {false, reason, false}}; }

struct RepeatCase {
  std::string name;
  Download download;
  bool ok;
};

class DownloadRepeatTest : public ::testing::TestWithParam<RepeatCase> {};

// The expected statuses are worked out from the script: one starting line, then one restart line
// per repeat, so five repeats give six statuses, the last with "attempt 5 of 5". A package that
// fails here gets no mark at all, whereas one that fails in an install run is marked as failed.
TEST_P(DownloadRepeatTest, ShowsEachRepeatAndEndsWithTheLastOutcome) {
  const RepeatCase& c = GetParam();
  WorkFixture f(true);
  f.download_packages_named({"Lumetra Help"});
  f.watches.downloads = {c.download};
  auto work = f.make_work();
  work->do_download_thread();

  // Set by a failed run and false after a good one. An install run that finds it set installs
  // nothing.
  EXPECT_EQ(work->flags.download_end.load(), !c.ok);
  EXPECT_EQ(work->flags.ask_for_retry_dl.load(), !c.ok);
  EXPECT_EQ(work->flags.download_error(), c.download.outcome.error);
  EXPECT_EQ(f.pauses, std::vector<std::chrono::milliseconds>{500ms});  // before the package
  std::vector<std::string> statuses{"Downloading Lumetra Help"};
  for (int k = 1; k <= c.download.repeats; ++k)
    statuses.push_back("Restarting download: Lumetra Help (attempt " + std::to_string(k) + " of 5)");
  EXPECT_EQ(f.statuses(), statuses);
  // Index 0 is the starting text, which is not looked for in the console; the restart lines are.
  for (std::size_t k = 1; k < statuses.size(); ++k) EXPECT_THAT(f.console.str(), HasSubstr(statuses[k] + "\n"));
  if (c.ok) {
    EXPECT_THAT(f.marks(), ElementsAre("Lumetra Help@1:ok"));
    EXPECT_THAT(work->downloaded_package, ElementsAre("Lumetra Help"));
    EXPECT_EQ(work->model_column_count, 2);
    EXPECT_THAT(f.console.str(), HasSubstr("*** Download completed successfully ***"));
  } else {
    EXPECT_THAT(f.marks(), IsEmpty());
    EXPECT_EQ(work->model_column_count, 1);
    EXPECT_THAT(f.console.str(), HasSubstr("*** Download failed ***\nError : " + c.download.outcome.error));
  }
  EXPECT_THAT(f.console.str(), HasSubstr("Command : /exe/lumetra_dl --download \"Lumetra Help\""));
  EXPECT_THAT(f.pings, ElementsAre("lumetra"));  // sent whether or not the package succeeded
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadRepeatTest,
    ::testing::Values(RepeatCase{"five_repeats_then_give_up", failure("DOWNLOAD_FAILED: 404 Not Found", 5), false},
                      RepeatCase{"final_failure", failure("Download corrupted"), false},
                      RepeatCase{"repeat_then_success", Download{1, {true, "", false}}, true}),
    [](const auto& info) { return info.param.name; });

// The work object remembers the packages it has finished, so a second run of the same object
// passes over One and Two and starts only Three. That makes four commands in all, and each package
// is marked once.
TEST(DownloadRunTest, RetrySkipsThePackagesAlreadyDownloadedAndKeepsTheirMarks) {
  WorkFixture f(true);
  f.download_packages_named({"One", "Two", "Three"});
  // Three outcomes for four commands: the first try of Three uses up the failure, and the command
  // beyond the end of the list succeeds.
  f.watches.downloads = {Download{}, Download{}, failure("Download aborted")};
  auto work = f.make_work();
  work->do_download_thread();
  ASSERT_TRUE(work->flags.download_end);
  EXPECT_THAT(work->downloaded_package, ElementsAre("One", "Two"));

  work->flags.download_end = false;  // the user answered Yes
  work->do_download_thread();
  EXPECT_FALSE(work->flags.download_end);
  EXPECT_THAT(f.watches.download_calls(),
              ElementsAre(" --download \"One\"", " --download \"Two\"", " --download \"Three\"",
                          " --download \"Three\""));
  EXPECT_THAT(f.marks(), ElementsAre("One@1:ok", "Two@1:ok", "Three@1:ok"));
  EXPECT_THAT(work->downloaded_package, ElementsAre("One", "Two", "Three"));
}

TEST(DownloadRunTest, PermissionFailureFailsTheRunWithItsText) {
  WorkFixture f(true);
  f.download_packages_named({"Lumetra Subscription Edition"});
  // Comes after the records have been filled, as it changes the first package of the first record.
  // The directory does not exist, so chmod fails whichever user runs the test.
  f.download_records[0].packages[0].chmod_commands = {{"chmod", "+x", f.dir.str() + "/no such dir/installer.run"}};
  auto work = f.make_work();
  work->do_download_thread();
  EXPECT_TRUE(work->flags.download_end);
  EXPECT_EQ(work->flags.download_error(),
            "Permission error on modifying Lumetra Subscription Edition installation files. Please see the install "
            "log for more information.");
  EXPECT_THAT(f.console.str(), HasSubstr("Changing files permission..."));
  EXPECT_THAT(f.console.str(), HasSubstr("no such dir/installer.run"));  // chmod's own complaint is logged
}

TEST(DownloadRunTest, PermissionStepMakesTheInstallerExecutableWithoutAShell) {
  WorkFixture f(true);
  f.download_packages_named({"Lumetra Subscription Edition"});
  // A name that a command interpreter would split reaches chmod as one plain path:
  // split, the words would name files that do not exist and the step would fail.
  const std::filesystem::path installer = f.dir.write("temp/setup.run; true 'x y'", "#!/bin/sh\n");
  // The file starts without the execute bit, so finding the bit at the end proves that the
  // permission step has run.
  std::filesystem::permissions(installer, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  f.download_records[0].packages[0].chmod_commands = {{"chmod", "+x", installer.string()}};
  auto work = f.make_work();
  work->do_download_thread();
  EXPECT_FALSE(work->flags.download_end) << work->flags.download_error();
  EXPECT_NE(std::filesystem::status(installer).permissions() & std::filesystem::perms::owner_exec,
            std::filesystem::perms::none);
}

TEST(DownloadRunTest, UnexpectedFailureFailsTheRunWithItsText) {
  WorkFixture f(true);
  // Made before the package list is filled: the run reads the records when it starts, not when the
  // work object is built.
  auto work = f.make_work();
  f.download_packages_named({"One"});
  // The exception comes out of the command watch. The run catches it and takes its text unchanged
  // as the error, without the heading and type name that thread_wrapper puts in front.
  f.watches.on_command = [] { throw InstallationError("could not find 'lumetra_dl' executable"); };
  work->do_download_thread();
  EXPECT_TRUE(work->flags.download_end);
  EXPECT_TRUE(work->flags.ask_for_retry_dl);
  EXPECT_EQ(work->flags.download_error(), "could not find 'lumetra_dl' executable");
  EXPECT_THAT(f.marks(), IsEmpty());
}

// A mock download still counts as one that did not fail: download_end stays false, so it does not
// hold back an installation.
TEST(DownloadRunTest, MockRunRunsAndMarksNothing) {
  WorkFixture f(true);
  f.options.mock_install = true;
  f.download_packages_named({"One", "Two"});
  auto work = f.make_work();
  work->do_download_thread();
  EXPECT_THAT(f.watches.download_calls(), IsEmpty());
  EXPECT_THAT(f.marks(), IsEmpty());
  EXPECT_THAT(f.pings, IsEmpty());
  EXPECT_FALSE(work->flags.download_end);
  EXPECT_EQ(f.events_of(WorkEvent::Kind::repaint).size(), 1u);  // the package loop of the product is left
}

struct InstallCase {
  std::string name;
  std::vector<InstallSelectionEntry> entries;
  // Keyed by package name. A package without an entry gets a run that ends well, as the empty maps
  // of the passing rows show.
  std::map<std::string, InstallRun> runs;
  // Whether the scripted installers leave their completion marker. Without it, even a run that
  // ended with status 0 fails with INCOMPLETE_INSTALLATION.
  bool write_marker;
  std::vector<std::string> ran;    // package names, one per command run
  std::vector<std::string> marks;  // in the Installed column of a local run
  std::string error;               // the last failure's text; empty: none failed
};

// A process that started, ended with this status and wrote no error line; 4711 is the process
// number that the run prints to the console.
InstallRun exited(int status) { return InstallRun{true, "", 4711, status, std::nullopt}; }
// No process came into being, so its number and status are 0 and the text carries the reason.
InstallRun not_started() { return InstallRun{false, "The process could not be started.\ncommand: x\n", 0, 0, {}}; }
// The status is 0, so the error line alone makes this run a failure.
InstallRun archive_error(const std::string& line) { return InstallRun{true, "", 4712, 0, line}; }

class InstallRunTest : public ::testing::TestWithParam<InstallCase> {};

// A failure does not leave the work unfinished: is_complete is set and exactly one completeness
// event is sent either way, and failed_install tells the two endings apart.
TEST_P(InstallRunTest, RunsMarksAndFailsPackagesAsTheirCommandsEnd) {
  const InstallCase& c = GetParam();
  WorkFixture f(false);
  f.options.install_dict = c.entries;
  f.watches.installs = c.runs;
  f.watches.write_marker = c.write_marker;
  auto work = f.make_work();
  work->do_installation_thread(nullptr);

  EXPECT_THAT(f.watches.install_calls(), ElementsAreArray(c.ran));
  EXPECT_THAT(f.marks(), ElementsAreArray(c.marks));
  EXPECT_TRUE(work->flags.is_complete);
  EXPECT_EQ(work->flags.failed_install.load(), !c.error.empty());
  const std::vector<WorkEvent> messages = f.events_of(WorkEvent::Kind::message);
  if (c.error.empty()) {
    EXPECT_THAT(messages, IsEmpty());
  } else {
    // Has to stop the test when there is no message, because back() on an empty vector is
    // undefined.
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.back().text, "install_failed");
    EXPECT_EQ(messages.back().args.at(1), c.error);
  }
  EXPECT_THAT(f.events_of(WorkEvent::Kind::completeness), ::testing::SizeIs(1));
}

const Parser& doc() { return testing::sample_linux_catalogue(); }
InstallSelectionEntry entry(const std::string& key, std::vector<std::string> titles = {}) {
  return testing::sample_entry(doc(), key, std::move(titles));
}

// The lists of commands and marks need not be equally long. Corvan runs two archive commands and
// gets one mark. Aster's error line after its first archive leaves one command and a failed mark.
// The product-level row runs a single command and gives three marks, two of them for the tools
// package.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallRunTest,
    ::testing::Values(
        InstallCase{"complete_run",
                    {entry("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"})},
                    {},
                    true,
                    {"Lumetra Subscription Edition", "Lumetra Help"},
                    {"Lumetra Subscription Edition@1:ok", "Lumetra Help@1:ok"},
                    ""},
        // A Linux installer's exit status is not examined: its marker decides.
        InstallCase{"no_marker_blames_anti_virus",
                    {entry("programmer")},
                    {{"Lumetra Programmer", exited(0)}},
                    false,
                    {"Lumetra Programmer"},
                    {"Lumetra Programmer@1:failed"},
                    INCOMPLETE_INSTALLATION},
        InstallCase{"start_failure_ends_the_installation",
                    {entry("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"}), entry("programmer")},
                    {{"Lumetra Subscription Edition", not_started()}},
                    true,
                    {"Lumetra Subscription Edition"},
                    {"Lumetra Subscription Edition@1:failed"},
                    "The process could not be started.\ncommand: x\n"},
        // An archive's "Error:" line skips the package's other archives, not the next packages.
        InstallCase{"archive_error_line",
                    {entry("devices", {"Aster", "Corvan"})},
                    {{"Aster", archive_error("Error: aster_1.lda is not a device archive")}},
                    true,
                    {"Aster", "Corvan", "Corvan"},
                    {"Aster@1:failed", "Corvan@1:ok"},
                    "Error: aster_1.lda is not a device archive"},
        InstallCase{"required_package_gets_the_same_mark",
                    {entry("devices", {"Aster II"})},
                    {},
                    true,
                    {"Aster II", "Aster II", "Aster II"},
                    {"Aster II@1:ok", "Aster@1:ok"},
                    ""},
        InstallCase{"product_level_install_runs_once_and_marks_every_package",
                    {entry("orvikeds")},
                    {},
                    true,
                    {"Orvik EDS Tools"},
                    {"Orvik EDS Tools@1:ok", "Orvik EDS Tools@1:ok", "Orvik EDS Examples@1:ok"},
                    ""}),
    [](const auto& info) { return info.param.name; });

// A non-zero status reaches further than an error line: it ends the whole installation, so Corvan
// never starts. Aster's second archive still runs before that, and the error names this second
// command. With per_file_commands set, the run stops at the first archive instead.
TEST(InstallRunTest, NonZeroStatusNamesPackageStatusAndCommand) {
  WorkFixture f(false);
  f.options.install_dict = {entry("devices", {"Aster", "Corvan"})};
  f.watches.installs = {{"Aster", exited(2)}};
  auto work = f.make_work();
  work->do_installation_thread(nullptr);
  const std::string error = work->flags.install_error();
  EXPECT_THAT(error, ::testing::StartsWith("Installer subprocess for Aster exited abnormally.\nstatus code = 2\n"
                                           "command = "));
  EXPECT_THAT(error, HasSubstr("aster_2.lda"));  // the package's own remaining command still ran
  EXPECT_THAT(f.watches.install_calls(), ElementsAre("Aster", "Aster"));
  EXPECT_THAT(f.console.str(), HasSubstr(">>> devices install process 4711 finished with status 2"));
  EXPECT_TRUE(work->flags.failed_install);
}

TEST(InstallRunTest, WindowsInstallerStatusEndsTheRunAndItsRestartRequestIsTakenOnce) {
  WorkFixture f(false);
  // Maps Windows paths such as C:\velmor to places inside the temporary directory. The context,
  // the platform and the target directory have to be set before the path of the .reboot file is
  // worked out below.
  f.context = platform::simulated_windows_context((f.dir / "machine").string(), process_environment());
  f.options.platform = "windows";
  f.options.target_dir = "C:\\velmor";
  f.options.installer_dir = "D:\\source";
  f.options.doc = &testing::sample_windows_catalogue();
  f.options.install_dict = {testing::sample_entry(testing::sample_windows_catalogue(), "lumetra"),
                            testing::sample_entry(testing::sample_windows_catalogue(), "programmer")};
  f.watches.installs = {{"Lumetra Subscription Edition", exited(2)}};
  const std::string reboot =
      f.context.files->host_path(join_install_path("windows", get_install_dir(f.options, "lumetra"), ".reboot"));
  // An output stream does not create missing directories, and its failure to open would go
  // unnoticed here.
  std::filesystem::create_directories(std::filesystem::path(reboot).parent_path());
  // An empty file is enough to ask for the restart. The temporary stream closes it at the end of
  // the statement, before the run looks for it.
  std::ofstream(reboot) << "";
  auto work = f.make_work();
  work->do_installation_thread(nullptr);

  EXPECT_THAT(work->flags.install_error(),
              ::testing::MatchesRegex("Installer subprocess for Lumetra Subscription Edition exited abnormally\\.\n"
                                      "status code = 2\ncommand = .*LumetraSetup.*\n"));
  EXPECT_THAT(f.watches.install_calls(), ElementsAre("Lumetra Subscription Edition"));  // nothing after it
  EXPECT_THAT(f.marks(), ElementsAre("Lumetra Subscription Edition@1:failed"));
  EXPECT_TRUE(work->flags.failed_install);
  // The request is noted although the installer failed, and the file is removed so that a later
  // run cannot take the same request again.
  EXPECT_TRUE(work->flags.required_reboot);
  EXPECT_FALSE(std::filesystem::exists(reboot));
}

// is_complete stays false here, unlike after an install run that failed, because no installation
// was begun.
TEST(InstallRunTest, FailedDownloadInstallsNothing) {
  WorkFixture f(true);
  f.options.install_dict = {entry("programmer")};
  auto work = f.make_work();
  work->flags.download_end = true;
  work->do_installation_thread(nullptr);
  EXPECT_THAT(f.watches.install_calls(), IsEmpty());
  EXPECT_FALSE(work->flags.is_complete);
}

TEST(InstallRunTest, CancelStartsNoFurtherCommandAndShowsNoFailure) {
  WorkFixture f(false);
  f.options.install_dict = {entry("devices", {"Aster", "Corvan"})};
  auto work = f.make_work();
  // Set once work exists, since the lambda refers to it. The cancel thus arrives while Aster's
  // first command is being watched.
  f.watches.on_command = [&work] { work->on_cancel(); };
  // Without the cancel, a status other than 0 would be reported as a failure. Here
  // terminate_install is set instead of failed_install, and no message is sent.
  f.watches.installs = {{"Aster", exited(-9)}};  // killed by the cancel
  work->do_installation_thread(nullptr);
  EXPECT_THAT(f.watches.install_calls(), ElementsAre("Aster"));
  EXPECT_THAT(f.events_of(WorkEvent::Kind::message), IsEmpty());
  EXPECT_FALSE(work->flags.failed_install);
  EXPECT_TRUE(work->flags.terminate_install);
}

// Unlike the mock download, which leaves its package loop early, this run goes through both
// packages: two marks and two repaints without a command.
TEST(InstallRunTest, MockRunShowsEveryPackageAndMarksItDone) {
  WorkFixture f(false);
  f.options.mock_install = true;
  f.options.install_dict = {entry("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"})};
  auto work = f.make_work();
  work->do_installation_thread(nullptr);
  EXPECT_THAT(f.watches.install_calls(), IsEmpty());
  EXPECT_THAT(f.marks(), ElementsAre("Lumetra Subscription Edition@1:ok", "Lumetra Help@1:ok"));
  EXPECT_EQ(f.events_of(WorkEvent::Kind::repaint).size(), 2u);
}

TEST(InstallRunTest, ShortcutCommandsAreCollectedPerPackage) {
  WorkFixture f(false);
  InstallSelectionEntry programmer = entry("programmer");
  programmer.create_shortcut = "\"INSTALLER\" --desktop_shortcut Programmer --installdir \"TARGET_DIR\"";
  // The list holds a copy of programmer, and the run fills the entry in the options, so the result
  // has to be read there and not from the local variable.
  f.options.install_dict = {programmer};
  auto work = f.make_work();
  work->do_installation_thread(nullptr);
  ASSERT_EQ(f.options.install_dict[0].shortcuts.size(), 1u);
  EXPECT_THAT(f.options.install_dict[0].shortcuts[0], HasSubstr("--desktop_shortcut Programmer --installdir"));
}

// The exception must not leave thread_wrapper. Its type name and text are put after a fixed
// heading, and the failure then ends like others do: both flags set and one completeness event
// sent. The heading is also written to the log file in the target directory.
TEST(ThreadWrapperTest, UnexpectedFailureEndsTheWorkAsAFailedInstallation) {
  WorkFixture f(false);
  auto work = f.make_work();
  work->thread_wrapper([](LogFile* log) {
    EXPECT_NE(log, nullptr);  // the installation log is open for the body
    throw std::runtime_error("this is a test exception");
  });
  EXPECT_EQ(work->flags.install_error(), "An unexpected error occured. Aborting\n\nstd::runtime_error: this is a test exception");
  EXPECT_TRUE(work->flags.failed_install);
  EXPECT_TRUE(work->flags.is_complete);
  EXPECT_THAT(f.events_of(WorkEvent::Kind::completeness), ::testing::SizeIs(1));
  const std::string log = testing::read_file(f.dir / ("target/" + get_installer_logfile(f.options)));
  EXPECT_THAT(log, HasSubstr("An unexpected error occured. Aborting"));
}

// Only an event put into an empty queue wakes the receiver; the percentage joins the waiting
// status silently, so wakes stays at 1. take_all hands over the events in order and empties the
// queue, which is why the later mark wakes again. A receiver that does not drain the queue gets no
// further wake.
TEST(WorkEventQueueTest, WakesOnceUntilDrainedAndKeepsTheOrder) {
  int wakes = 0;
  WorkEventQueue queue([&wakes] { ++wakes; });
  queue.status("a");
  queue.percentage(5);
  EXPECT_EQ(wakes, 1);
  const std::vector<WorkEvent> first = queue.take_all();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].text, "a");
  EXPECT_EQ(first[1].value, 5);
  queue.mark("p", false);
  EXPECT_EQ(wakes, 2);
  EXPECT_THAT(queue.take_all(), ElementsAre(WorkEvent::make(WorkEvent::Kind::mark, "p", 0, false)));
  EXPECT_THAT(queue.take_all(), IsEmpty());
}

}  // namespace
}  // namespace velmor
