/*
 * Runs the redistributable step against small scripted programs and checks its result, the status
 * text it reports and the lines it logs. The fixture points the executable directory at a
 * temporary directory, where each test places a program under the name the step looks for.
 * Statuses that a scripted program cannot return on Linux are passed straight to the function that
 * judges a finished run.
 */
#include "engine/install/prerequisite_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine/core/message_catalogue.h"
#include "support/fake_context.h"
#include "support/scripted_program.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

class PrerequisiteInstallTest : public ::testing::Test {
 protected:
  PrerequisiteInstallTest() { options_.exe_dir = dir_.str(); }

  // What a stand-in redistributable installer does: print "installing" and its
  // arguments, then end with a status or run until it is stopped.
  struct StandIn {
    bool prints = false;
    int status = 0;
    bool hangs = false;
  };
  // A hanging program ignores the status, since its sleep takes the place of the exit step. The
  // printed line includes the arguments, which lets a test see what was passed.
  void installer(const std::string& name, StandIn stand_in) {
    std::vector<std::string> steps;
    if (stand_in.prints) steps.push_back("out installing $*");
    steps.push_back(stand_in.hangs ? "sleep 30000" : "exit " + std::to_string(stand_in.status));
    velmor::testing::scripted_program(dir_, name, steps);
  }
  // A file by the installer's name that cannot be started: without the execute
  // permission on Linux, not a program on Windows.
  void unusable_installer(const std::string& name) {
    const fs::path path = dir_.write(name, "not a program\n");
#ifndef _WIN32
    // This replaces the whole permission set, leaving a file that exists but has no execute bit.
    fs::permissions(path, fs::perms::owner_read);
#endif
  }
  // The callback keeps only the latest status text, so an empty status_ after a run means that no
  // text was reported.
  PrerequisiteResult run(const std::optional<std::string>& request, std::chrono::milliseconds timeout = 10s) {
    return install_prereq_libs_package(options_, logger_, log_.get(), request, "Lumetra",
                                       [this](const std::string& s) { status_ = s; }, timeout);
  }
  std::string command(const std::string& name) const { return (dir_ / name).string() + " /q:a"; }
  std::string failure(const std::string& name, const std::string& why) const {
    return format_message("install_prerequisite_package_failed", {name, why, "Lumetra", command(name)});
  }
  std::string log_text() const { return velmor::testing::read_file(dir_ / "install.log"); }

  // The order of these members matters: the log is opened inside dir_, and the logger is built
  // from console_ and context_, so each must be declared after what it uses.
  velmor::testing::TempDir dir_;
  Options options_;
  std::ostringstream console_;
  platform::Context context_ = velmor::testing::context_with_environment({});
  ConsoleLogger logger_{false, console_, context_};
  std::unique_ptr<LogFile> log_ = LogFile::open((dir_ / "install.log").string()).file;
  std::string status_;
};

TEST_F(PrerequisiteInstallTest, RunsTheRedistributableSilentlyAndLogsItsOutput) {
  installer("vcredist_x64.exe", {.prints = true});
  const PrerequisiteResult result = run("64");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(status_, "Installing VC++ 2008 SP1 Redistribution Package (x64) ...");
  const std::string log = log_text();
  EXPECT_THAT(log, HasSubstr("Installing VC++ 2008 SP1 Redistribution Package (x64) ...\n>>> Command : " +
                             command("vcredist_x64.exe") + "\n"));
  EXPECT_THAT(log, HasSubstr("installing /q:a\n"));  // the child's own output, with its argument
  EXPECT_THAT(log, HasSubstr(">>> Succeeded with status 0\n"));
}

TEST_F(PrerequisiteInstallTest, NoRequestRunsNothing) {
  // An absent request and an unknown width such as 16 both count as success with nothing to do,
  // not as an error.
  for (const auto& request : {std::optional<std::string>(), std::optional<std::string>("16")}) {
    const PrerequisiteResult result = run(request);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.message, "");
  }
  EXPECT_EQ(status_, "");
}

TEST_F(PrerequisiteInstallTest, AnInstallerThatIsMissingCannotStartFailsOrRunsTooLongFails) {
  // The steps share one file name, so their order counts: the missing case must run before
  // anything is written there, and each later step replaces the program of the one before.
  EXPECT_EQ(run("32").message, failure("vcredist_x86.exe", "Executable does not exist"));

  unusable_installer("vcredist_x86.exe");
  const PrerequisiteResult not_executable = run("32");
  EXPECT_FALSE(not_executable.ok);
  EXPECT_EQ(not_executable.message, failure("vcredist_x86.exe", "Could not start executable"));

  installer("vcredist_x86.exe", {.status = 5});
  EXPECT_EQ(run("32").message, failure("vcredist_x86.exe", "Unknown error"));
  EXPECT_THAT(log_text(), HasSubstr(">>> Non zero status returned: 5\n"));

  installer("vcredist_x86.exe", {.hangs = true});
  const PrerequisiteResult slow = run("32", 100ms);
  EXPECT_FALSE(slow.ok);
  EXPECT_EQ(slow.message, failure("vcredist_x86.exe", "The process is taking too long."));
}

// A Windows installer's statuses do not fit a Linux exit status: the table is
// checked on the outcome of a finished run.
TEST_F(PrerequisiteInstallTest, StatusTable) {
  struct Case {
    int status;
    bool ok;
    std::string message;
  };
  const std::string reboot = format_message("install_prerequisite_package_completed",
                                            {"vcredist_x86.exe", "A computer reboot is required"});
  const Redistributable package = *redistributable_for("32");
  // A nonzero status is never ok here, even when the text says the package was completed: 3010 and
  // 8192 ask for a reboot, and 1638 fails with no message at all. A Linux exit status keeps 8
  // bits, so a real program ending with 3010 would be seen as 194.
  for (const Case& c : {Case{0, true, ""}, Case{3010, false, reboot}, Case{8192, false, reboot},
                        Case{1638, false, ""},
                        Case{4097, false, failure("vcredist_x86.exe", "You need Administrator privileges")},
                        Case{2, false, failure("vcredist_x86.exe", "Unknown error")}}) {
    SCOPED_TRACE(c.status);
    const TimedRunResult run{c.status == 0, ""};
    const PrerequisiteResult result =
        prereq_run_outcome(package, "Lumetra", command("vcredist_x86.exe"), run, c.status, logger_, log_.get());
    EXPECT_EQ(result.ok, c.ok);
    EXPECT_EQ(result.message, c.message);
  }
  // A reboot status is logged twice in a row, first as nonzero and then as a success, although the
  // result is not ok.
  EXPECT_THAT(log_text(), HasSubstr(">>> Non zero status returned: 3010\n>>> Succeeded with status 3010\n"));
}

}  // namespace
}  // namespace velmor
