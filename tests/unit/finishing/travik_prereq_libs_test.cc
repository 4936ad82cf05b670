// The simulator's runtime library step on a simulated Windows machine, with a
// stand-in child and a recording front-end: what each exit status shows and gives.
#include "engine/finishing/travik_prereq_libs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/platform/environment.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Built from the target directory of PrereqFixture, the "travik_pe" argument of its run method and
// the library's name with its option. The tests expect this same text as the started command, in
// the log and in the failure message.
constexpr const char* kCommand = "C:\\velmor\\travik_pe\\vcredist_x86.exe /q:a";

// Lets a test choose how the child behaves: starts decides whether it can be started,
// running_looks how long it seems busy, and status what it ends with. The command and directory
// are noted even when the start is made to fail.
class StandInChild : public PrereqChild {
 public:
  bool start(const std::string& command, const std::string& working_dir) override {
    started_command = command;
    started_in = working_dir;
    return starts;
  }
  // The old value is compared, then lowered: with 2 the answers are true, true, false. Later looks
  // keep giving false, since the count only goes further below zero.
  bool is_running() override { return running_looks-- > 0; }
  int wait() override { return status; }

  bool starts = true;
  int running_looks = 0;  // how many looks still find it running
  int status = 0;
  std::string started_command;
  std::string started_in;
};

// Notes the calls instead of showing anything. Busy notice calls go to steps in the order they
// arrive, while messages are kept apart, with the arguments of messages[i] in message_args[i].
// wait_a_second returns at once, so ten simulated seconds cost no real time.
class RecordingFrontEnd : public PrereqFrontEnd {
 public:
  void show_busy(const std::string& text) override { steps.push_back("show " + text); }
  void set_busy_value(int value) override { steps.push_back("value " + std::to_string(value)); }
  void close_busy() override { steps.push_back("close"); }
  void wait_a_second() override { steps.push_back("second"); }
  void message(const std::string& key, const std::vector<std::string>& args) override {
    messages.push_back(key);
    message_args.push_back(args);
  }
  std::vector<std::string> steps;
  std::vector<std::string> messages;
  std::vector<std::vector<std::string>> message_args;
};

struct PrereqFixture {
  PrereqFixture() {
    options.platform = "windows";
    options.target_dir = "C:\\velmor";
    options.temp_dir = "C:\\temp";
  }
  // The step looks for this file before it starts the child. Its content does not matter, because
  // StandInChild never runs it; a test that leaves this call out gets the missing library case.
  void place_library() {
    const std::filesystem::path library = context.files->host_path("C:\\velmor\\travik_pe\\vcredist_x86.exe");
    std::filesystem::create_directories(library.parent_path());
    std::ofstream(library) << "MZ";
  }
  bool run() {
    return install_travik_prereq_libs(options, logger, nullptr, "travik_pe", "Travik PE", context, child, front_end);
  }

  velmor::testing::TempDir dir;
  // Has to stay below dir, whose path it uses, just as logger has to stay below console: members
  // are initialised in the order of their declaration.
  platform::Context context = platform::simulated_windows_context((dir / "machine").string(), process_environment());
  Options options;
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  StandInChild child;
  RecordingFrontEnd front_end;
};

struct StatusCase {
  // Becomes part of the test's name through the lambda at the end of INSTANTIATE_TEST_SUITE_P, so
  // it must be unique and may hold only letters, digits and underscores.
  std::string name;
  int status;
  bool ok;
  std::string message;  // "" none
  std::vector<std::string> args;
};

class TravikPrereqStatusTest : public ::testing::TestWithParam<StatusCase> {};

TEST_P(TravikPrereqStatusTest, ShowsAndGivesWhatTheStatusMeans) {
  const StatusCase& c = GetParam();
  PrereqFixture f;
  f.place_library();
  f.child.status = c.status;
  EXPECT_EQ(f.run(), c.ok);
  EXPECT_EQ(f.child.started_command, kCommand);
  EXPECT_EQ(f.child.started_in, "C:\\temp");  // the child's working directory
  if (c.message.empty()) {
    EXPECT_THAT(f.front_end.messages, IsEmpty());
  } else {
    EXPECT_THAT(f.front_end.messages, ElementsAre(c.message));
    EXPECT_THAT(f.front_end.message_args, ElementsAre(ElementsAreArray(c.args)));
  }
  const std::string log = f.console.str();
  EXPECT_THAT(log, HasSubstr(std::string(">>> Executing ") + kCommand));
  // The line appears for every status but 0, including 3010, 8192 and 1638, which still count as
  // success.
  EXPECT_EQ(log.find(">>> Non zero status returned: ") != std::string::npos, c.status != 0);
  // The success line is expected for 0 and for the two reboot statuses, which have message
  // arguments. Status 1638 also gives true, but its row has no arguments, so the line must be
  // absent.
  EXPECT_EQ(log.find(">>> Succeeded with status " + std::to_string(c.status)) != std::string::npos,
            c.ok && (c.status == 0 || !c.args.empty()));
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, TravikPrereqStatusTest,
    ::testing::Values(
        StatusCase{"success", 0, true, "", {}},
        StatusCase{"reboot_3010", 3010, true, "install_prerequisite_package_completed",
                   {"vcredist_x86.exe", "A computer reboot is required"}},
        StatusCase{"reboot_8192", 8192, true, "install_prerequisite_package_completed",
                   {"vcredist_x86.exe", "A computer reboot is required"}},
        StatusCase{"already_newer_1638", 1638, true, "", {}},
        StatusCase{"not_administrator_4097", 4097, false, "install_prerequisite_package_failed",
                   {"vcredist_x86.exe", "You need Administrator privileges", "Travik PE", kCommand}},
        StatusCase{"other", 5, false, "install_prerequisite_package_failed",
                   {"vcredist_x86.exe", "Unknown error", "Travik PE", kCommand}}),
    [](const auto& info) { return info.param.name; });

TEST(TravikPrereqTest, MissingLibraryIsNotStarted) {
  PrereqFixture f;
  EXPECT_FALSE(f.run());
  EXPECT_THAT(f.child.started_command, IsEmpty());
  EXPECT_THAT(f.front_end.messages, ElementsAre("install_prerequisite_package_failed"));
  // Argument 1 is the reason shown to the user; argument 0 is the library's name, as in the status
  // rows.
  EXPECT_EQ(f.front_end.message_args[0].at(1), "Executable does not exist");
  EXPECT_THAT(f.console.str(), HasSubstr(">>> Executable 'C:\\velmor\\travik_pe\\vcredist_x86.exe' does not exist"));
  EXPECT_EQ(f.front_end.steps.back(), "close");
}

TEST(TravikPrereqTest, StartFailureIsShownAndLogged) {
  PrereqFixture f;
  f.place_library();
  f.child.starts = false;
  EXPECT_FALSE(f.run());
  EXPECT_EQ(f.front_end.message_args.at(0).at(1), "Could not start executable");
  EXPECT_THAT(f.console.str(), HasSubstr(std::string(">>> Could not start '") + kCommand + "'"));
  // The notice has to be closed on the failing paths too, otherwise it would stay on the screen
  // after the step has returned.
  EXPECT_EQ(f.front_end.steps.back(), "close");
}

TEST(TravikPrereqTest, BusyNoticeRisesOnceASecondForAtMostTenSeconds) {
  PrereqFixture f;
  f.place_library();
  // Two looks find the child running, and each leads to a one-second wait and a rise of 10; the
  // third finds it finished, and the notice closes at 20.
  f.child.running_looks = 2;
  EXPECT_TRUE(f.run());
  EXPECT_THAT(f.front_end.steps,
              ElementsAre("show Please wait while Travik prerequisite libraries are installed.", "second", "value 10",
                          "second", "value 20", "close"));

  PrereqFixture slow;
  slow.place_library();
  // More looks than the notice lasts for: after ten rounds it closes although the child still
  // seems to be running, and the result then comes from wait, whose status 0 gives true.
  slow.child.running_looks = 100;
  EXPECT_TRUE(slow.run());
  EXPECT_EQ(slow.front_end.steps.size(), 1u + 20u + 1u);  // show, ten seconds with their values, close
  // Index 0 is the show step and each second adds two entries, so the value of second n is at
  // index 2n: the tenth, 100, is at 20, and the close follows at 21.
  EXPECT_EQ(slow.front_end.steps[20], "value 100");
}

}  // namespace
}  // namespace velmor
