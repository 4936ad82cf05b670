#include "engine/cmdline/wizard_hand_off.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/installation_error.h"
#include "engine/files/platform_facts.h"
#include "engine/platform/context.h"
#include "support/scripted_program.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using velmor::testing::TempDir;

TEST(WizardHandOff, TheWindowedProgramLiesBesideThisOne) {
  EXPECT_EQ(windowed_program_path("/opt/velmor/installer", "linux"), "/opt/velmor/installer/velmor_installer_gui");
  EXPECT_EQ(windowed_program_path("C:\\velmor\\installer", "windows"),
            "C:\\velmor\\installer\\velmor_installer_gui.exe");
}

TEST(WizardHandOff, ThePasswordTravelsInTheEnvironmentNeverOnTheCommandLine) {
  const std::vector<std::string> env = {"PATH=/bin", "LUMETRA_DL_PROXYPASS=stale", "HOME=/root"};
  const std::vector<std::string> args = {"/opt/i/velmor_installer_cmd", "--gui", "--proxyhost=p:3128",
                                         "--username=u", "--password", "Pw 1", "--force"};
  const WindowedProgramStart start = windowed_program_start("/opt/i/velmor_installer_gui", args, "Pw 1", env);
  EXPECT_THAT(start.argv, ElementsAre("/opt/i/velmor_installer_gui", "--gui", "--proxyhost=p:3128", "--username=u",
                                      "--force"));
  // The value the parser settled on replaces one the environment held.
  EXPECT_THAT(start.environment, ElementsAre("PATH=/bin", "HOME=/root", "LUMETRA_DL_PROXYPASS=Pw 1"));

  // Without a password the variable is not passed on; an empty one stays an option.
  EXPECT_THAT(windowed_program_start("g", {"c", "--gui"}, std::nullopt, env).environment,
              ElementsAre("PATH=/bin", "HOME=/root"));
  const WindowedProgramStart empty = windowed_program_start("g", {"c", "--gui", "--password="}, "", env);
  EXPECT_THAT(empty.argv, ElementsAre("g", "--gui", "--password="));
  EXPECT_THAT(empty.environment, ElementsAre("PATH=/bin", "HOME=/root"));
}

// The windowed program runs on the machine the tests run on, by its rules.
class WindowedProgramRun : public ::testing::Test {
 protected:
  WindowedProgramRun() {
    options.exe_dir = dir.str();
    options.platform = platform::machine().platform_word();
  }
  // Where the windowed program is looked for.
  fs::path program_path() const {
    return dir / ("velmor_installer_gui" + std::string(exe_suffix(options.platform)));
  }
  // A windowed program that writes its arguments, each on a line, and the password it
  // was handed into "seen" and ends with `status`.
  void write_program(int status) {
    fs::remove(dir / "seen");
    const std::string seen = (dir / "seen").string();
    velmor::testing::scripted_program(dir, "velmor_installer_gui",
                                      {"args " + seen, "env " + seen + " LUMETRA_DL_PROXYPASS",
                                       "exit " + std::to_string(status)});
  }
  TempDir dir;
  Options options;
};

TEST_F(WindowedProgramRun, ItsStatusIsTheRunsStatus) {
  for (int status : {0, 1, 7}) {
    write_program(status);
    options.proxypass = "s3cret";
    EXPECT_EQ(hand_off_to_windowed_program(options, {"cmd", "--gui", "--password=s3cret", "--update"}), status);
    EXPECT_EQ(velmor::testing::read_file(dir / "seen"), "--gui\n--update\nLUMETRA_DL_PROXYPASS=s3cret\n");
  }
}

TEST_F(WindowedProgramRun, AMissingOrUnusableProgramIsAnErrorNamingIt) {
  const std::string program = program_path().string();
  try {
    hand_off_to_windowed_program(options, {"cmd", "--gui"});
    FAIL() << "no error";
  } catch (const InstallationError& e) {
    EXPECT_EQ(e.error(), "Cannot find the windowed installer " + program + ", which runs the wizard.");
  }
  dir.write(program_path().filename().string(), "not a program");  // not executable
  try {
    hand_off_to_windowed_program(options, {"cmd", "--gui"});
    FAIL() << "no error";
  } catch (const InstallationError& e) {
    if (is_windows(options.platform)) {
      // The system's reason, not a bare error number.
      EXPECT_THAT(e.error(), StartsWith("Cannot run " + program + ": "));
      EXPECT_THAT(e.error(), Not(HasSubstr("error 193")));
    } else {
      EXPECT_THAT(e.error(), HasSubstr("Cannot run " + program + ": Permission denied"));
    }
  }
}

// Linux names the signal that ended the wizard, Windows the exception status.
TEST_F(WindowedProgramRun, AWizardThatCrashedIsAnErrorNamingTheSignal) {
#ifdef _WIN32
  velmor::testing::scripted_program(dir, "velmor_installer_gui", {"exit 3221225477"});  // an access violation
  const std::string reason = program_path().string() + " ended with status 0xC0000005";
#else
  const fs::path program =
      dir.write("velmor_installer_gui", "#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n");
  fs::permissions(program, fs::perms::owner_all);
  const std::string reason = "ended by signal 11: Segmentation fault";
#endif
  try {
    hand_off_to_windowed_program(options, {"cmd", "--gui"});
    FAIL() << "no error";
  } catch (const InstallationError& e) {
    EXPECT_THAT(e.error(), HasSubstr(reason));
  }
}

}  // namespace
}  // namespace velmor
