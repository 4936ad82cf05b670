/*
 * Runs the actions at the end of an installation and checks what they start, log and return. The
 * actions take the operating system services as a parameter, so the same calls run against a
 * simulated Windows that records programs, shortcuts and restart requests, and against the native
 * services, where a small program really starts and writes down its directory and arguments. Log
 * lines gather in one string stream during a test, so a check that some text is absent has to come
 * before the step that logs it. The report test replaces the services with callbacks that note
 * their arguments.
 */
#include "engine/finishing/finish_actions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "engine/finishing/finishing_services.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "support/scripted_program.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using platform::SimulatedWindowsOsServices;

// Members are initialised in the order of their declaration: windows needs the path of dir, and
// logger writes to console, so neither pair may be swapped. GoogleTest builds a new object for
// each test, so recorded programs and log text never carry over from one test to the next.
struct WindowsFinish : ::testing::Test {
  velmor::testing::TempDir dir;
  SimulatedWindowsOsServices windows{dir.str()};
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  Options options;

  WindowsFinish() {
    options.platform = "windows";
    options.target_dir = "C:\\Velmor\\12.1";
  }
};

TEST_F(WindowsFinish, UsageFeedbackToolIsLoggedAndStartedInLumetraBin) {
  EXPECT_TRUE(launch_quenlo_dialog(options, windows, logger, nullptr));
  // ASSERT rather than EXPECT, because the lines below index element 0 and would read past the end
  // of an empty list.
  ASSERT_EQ(windows.started_programs().size(), 1u);
  EXPECT_THAT(windows.started_programs()[0].argv,
              ElementsAre("C:\\Velmor\\12.1\\lumetra\\bin\\qn2_install.exe", "--webinstall"));
  EXPECT_EQ(windows.started_programs()[0].working_dir, "C:\\Velmor\\12.1\\lumetra\\bin");
  EXPECT_THAT(console.str(), HasSubstr(">>> Executing 'C:\\Velmor\\12.1\\lumetra\\bin\\qn2_install.exe --webinstall'"));
}

TEST_F(WindowsFinish, MainToolStartsInTheTargetAndAFailedStartIsLogged) {
  EXPECT_TRUE(start_main_tool(options, windows, logger, nullptr));
  ASSERT_EQ(windows.started_programs().size(), 1u);
  EXPECT_THAT(windows.started_programs()[0].argv, ElementsAre("C:\\Velmor\\12.1\\lumetra\\bin\\lumetra.exe"));
  // The main tool runs in the target directory itself, unlike the usage feedback tool, which runs
  // in the "bin" directory that holds it.
  EXPECT_EQ(windows.started_programs()[0].working_dir, "C:\\Velmor\\12.1");
  EXPECT_EQ(console.str().find("Could not start"), std::string::npos);

  windows.set_start_result(false);
  // The silent start comes before the default one on purpose: both fail, but the default one
  // writes "Could not start" to the shared console, after which the absence check could no longer
  // pass.
  EXPECT_FALSE(start_main_tool(options, windows, logger, nullptr, StartFailure::silent));
  EXPECT_EQ(console.str().find("Could not start"), std::string::npos);
  EXPECT_FALSE(start_main_tool(options, windows, logger, nullptr));
  EXPECT_THAT(console.str(), HasSubstr(">>> Could not start 'C:\\Velmor\\12.1\\lumetra\\bin\\lumetra.exe'"));
}

TEST_F(WindowsFinish, EntryWithoutShortcutCommandCreatesItsPreparedDesktopShortcuts) {
  InstallSelectionEntry entry;
  entry.product = "sylvar";
  // With "None" here the commands in shortcuts are ignored and the desktop_shortcut_link records
  // are used instead, which is why no program may have been started afterwards.
  entry.create_shortcut = "None";
  entry.shortcuts = {"never started"};
  entry.desktop_shortcut_link = {{"Sylvar R2009a", "C:\\MATLAB\\R2009a\\bin\\matlab.exe", "-r sylvar_setup",
                                  "C:\\Velmor\\12.1\\sylvar"},
                                 {"Sylvar R2010b", "C:\\MATLAB\\R2010b\\bin\\matlab.exe", "", "C:\\Work"}};
  // The result counts failures, not shortcuts made: 0 when both records succeed, and 2 further
  // down when the same two records have no desktop folder to go to.
  EXPECT_EQ(create_entry_shortcuts(options, entry, windows, logger, nullptr), 0);
  EXPECT_TRUE(windows.started_programs().empty());
  // The folder is read while it is still known. Once it is set to std::nullopt below, this
  // dereference would be undefined.
  const std::string desktop = *windows.special_folder("AllUsersDesktop");
  const auto first = SimulatedWindowsOsServices::read_shortcut(desktop + "\\Sylvar R2009a.lnk");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->target, "C:\\MATLAB\\R2009a\\bin\\matlab.exe");
  EXPECT_EQ(first->arguments, "-r sylvar_setup");
  EXPECT_EQ(first->working_dir, "C:\\Velmor\\12.1\\sylvar");
  EXPECT_TRUE(SimulatedWindowsOsServices::read_shortcut(desktop + "\\Sylvar R2010b.lnk").has_value());

  // Without the desktop folder nothing can be made: each record is logged as a failure.
  windows.set_special_folder("AllUsersDesktop", std::nullopt);
  EXPECT_EQ(create_entry_shortcuts(options, entry, windows, logger, nullptr), 2);
  EXPECT_THAT(console.str(), HasSubstr("'Sylvar R2010b'"));
}

TEST_F(WindowsFinish, ShortcutCommandsAreSplitIntoWordsAndStartedWithoutThePassword) {
  InstallSelectionEntry entry;
  entry.product = "lumetra";
  entry.create_shortcut = "\"C:\\src\\setup.exe\" --desktop_shortcut lumetra";
  // Three commands give one failure and two starts. The middle one has an open quote, so it cannot
  // be split into words; it is logged and counted, and the command after it still runs.
  entry.shortcuts = {
      "\"C:\\src dir\\LumetraSetup.exe\" --mode unattended --desktop_shortcut lumetra --installdir \"C:\\Velmor\\12.1\"",
      "\"C:\\src\\HelpSetup.exe --mode",  // a quote left open: not a command
      "C:\\src\\Other.exe --proxypass s3cret --desktop_shortcut help",
  };
  EXPECT_EQ(create_entry_shortcuts(options, entry, windows, logger, nullptr), 1);
  const auto started = windows.started_programs();
  ASSERT_EQ(started.size(), 2u);
  // Quotes group words and are then removed: "C:\src dir\LumetraSetup.exe" arrives as one argument
  // in spite of its blank, so seven arguments are expected.
  EXPECT_THAT(started[0].argv, ElementsAre("C:\\src dir\\LumetraSetup.exe", "--mode", "unattended",
                                           "--desktop_shortcut", "lumetra", "--installdir", "C:\\Velmor\\12.1"));
  // Both the option --proxypass and the word after it are gone from the arguments, and the console
  // check below makes sure the password is not logged either.
  EXPECT_THAT(started[1].argv, ElementsAre("C:\\src\\Other.exe", "--desktop_shortcut", "help"));
  EXPECT_THAT(console.str(), HasSubstr(">>> Could not start '\"C:\\src\\HelpSetup.exe --mode'"));
  EXPECT_EQ(console.str().find("s3cret"), std::string::npos);
}

// An empty optional means the request was accepted; otherwise it holds the system's reason. The
// refused request is recorded as well, hence two entries after two calls.
TEST_F(WindowsFinish, RestartIsRequestedWithItsParametersAndARefusalGivesTheReason) {
  EXPECT_EQ(request_restart(windows), std::nullopt);
  windows.set_restart_refusal("A required privilege is not held by the client.");
  EXPECT_EQ(request_restart(windows), "A required privilege is not held by the client.");
  const auto requests = windows.restart_requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].message, "Rebooting...");
  EXPECT_EQ(requests[0].delay_seconds, 30);
  EXPECT_FALSE(requests[0].force_applications_closed);
  EXPECT_TRUE(requests[0].reboot_after_shutdown);
}

TEST(FinishReports, LogTheSiteThenTheReportsText) {
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  FinishingServices services;
  std::vector<std::string> calls;
  services.report_success = [&](std::int64_t install_time, std::int64_t download_time) {
    calls.push_back("success " + std::to_string(install_time) + " " + std::to_string(download_time));
    return ReportResult{true, "report_success_ok"};
  };
  services.report_failure = [&](const std::string& reason) {
    // The callback fails with a text of its own, and that text has to reach the log below, just
    // like the answer of the successful report.
    calls.push_back("failure " + reason);
    return ReportResult{false, "Could not connect to the server"};
  };
  send_success_report(services, logger, nullptr, 42, 7);
  send_failure_report(services, logger, nullptr, "Download corrupted");
  EXPECT_THAT(calls, ElementsAre("success 42 7", "failure Download corrupted"));
  const std::string log = console.str();
  // Positions in the log are compared to prove the order: site, answer, then the same for the
  // failure report.
  const auto site = log.find("*** Report success to www.velmor.example");
  const auto answer = log.find("report_success_ok");
  const auto failure = log.find("*** Report failure to www.velmor.example");
  const auto reason = log.find("Could not connect to the server");
  ASSERT_NE(site, std::string::npos);
  EXPECT_LT(site, answer);
  EXPECT_LT(answer, failure);
  EXPECT_LT(failure, reason);
  // Needed besides the comparison above: find gives npos for absent text, and npos is the largest
  // value, so "failure < reason" would also hold if the reason had never been logged.
  EXPECT_NE(reason, std::string::npos);

  // Without a report service only the line saying where it would go is logged.
  std::ostringstream quiet;
  ConsoleLogger quiet_logger{false, quiet};
  // A default FinishingServices has no report_success callback set, so this call must manage
  // without one.
  send_success_report(FinishingServices{}, quiet_logger, nullptr, 1, 1);
  EXPECT_THAT(quiet.str(), HasSubstr("*** Report success to"));
}

// On Linux the programs really start: detached, with the argument vector as given
// (a blank in the target stays inside one word) and in the Lumetra "bin" directory.
TEST(LinuxFinish, UsageFeedbackToolReallyStartsWithItsArgumentsAndDirectory) {
  velmor::testing::TempDir dir;
  Options options;
  options.platform = "linux";
  options.target_dir = (dir / "target dir").string();
  // The script writes to a ".ran.tmp" file and renames it when finished. The ".ran" file therefore
  // appears with its whole content, and the test cannot read a half-written one.
  const fs::path tool = dir.write("target dir/lumetra/bin/qn2_install",
                                  "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"[$a]\"; done; } > \"$0.ran.tmp\"\n"
                                  "mv \"$0.ran.tmp\" \"$0.ran\"\n");
  // A file written by the test need not be executable; without this permission the start would
  // fail.
  fs::permissions(tool, fs::perms::owner_all);
  auto os = platform::make_native_os_services();
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  ASSERT_TRUE(launch_quenlo_dialog(options, *os, logger, nullptr));
  const fs::path ran = tool.string() + ".ran";
  // The program runs detached, so its result has to be polled for: 500 looks, 10 ms apart, allow
  // about five seconds.
  for (int i = 0; i < 500 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(ran));
  // The directory comes first, then one bracketed line for each argument, so an extra, missing or
  // wrongly split argument would change the text.
  EXPECT_EQ(velmor::testing::read_file(ran), (dir / "target dir/lumetra/bin").string() + "\n[--webinstall]\n");

  // A main tool that is not there is logged, not fatal.
  EXPECT_FALSE(start_main_tool(options, *os, logger, nullptr));
  EXPECT_THAT(console.str(), HasSubstr(">>> Could not start '" + (dir / "target dir/lumetra/bin/lumetra").string()));
}

#ifdef _WIN32
// The same on Windows: the tool, a stand-in that writes where it runs and its arguments,
// really starts with its argument vector in the Lumetra "bin" directory.
TEST(WindowsFinishOnTheMachine, UsageFeedbackToolReallyStartsWithItsArgumentsAndDirectory) {
  velmor::testing::TempDir dir;
  Options options;
  options.platform = "windows";
  options.target_dir = (dir.path() / "target dir").string();
  const fs::path bin = dir.path() / "target dir" / "lumetra" / "bin";
  const std::string ran = (dir / "ran.txt").string();
  const std::string done = (dir / "done.txt").string();
  // The steps are listed so that done.txt comes last. The loop below waits for that file and not
  // for ran.txt, which may already exist before the arguments are in it.
  velmor::testing::scripted_program(dir, "target dir/lumetra/bin/qn2_install.exe",
                                    {"cwd " + ran, "args " + ran, "append " + done + " done"});
  auto os = platform::make_native_os_services();
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  ASSERT_TRUE(launch_quenlo_dialog(options, *os, logger, nullptr));
  // Up to 1000 looks, 10 ms apart, allow about ten seconds, twice as long as on Linux.
  for (int i = 0; i < 1000 && !fs::exists(done); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(done));
  EXPECT_EQ(velmor::testing::read_file(ran), bin.string() + "\n--webinstall\n");

  // A main tool that is not there is logged, not fatal.
  EXPECT_FALSE(start_main_tool(options, *os, logger, nullptr));
  EXPECT_THAT(console.str(), HasSubstr(">>> Could not start '" + (bin / "lumetra.exe").string() + "'"));
}
#endif

}  // namespace
}  // namespace velmor
