#include "engine/cmdline/wizard_hand_off.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/core/installation_error.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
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

class WindowedProgramRun : public ::testing::Test {
 protected:
  WindowedProgramRun() {
    options.exe_dir = dir.str();
    options.platform = "linux";
  }
  // A windowed program that writes its arguments and the password it was handed
  // into "seen" and ends with `status`.
  void write_program(int status) {
    const fs::path program = dir.write("velmor_installer_gui",
                                       "#!/bin/sh\n"
                                       "printf '%s|' \"$@\" > \"$(dirname \"$0\")/seen\"\n"
                                       "echo \"pass=$LUMETRA_DL_PROXYPASS\" >> \"$(dirname \"$0\")/seen\"\n"
                                       "exit " + std::to_string(status) + "\n");
    fs::permissions(program, fs::perms::owner_all);
  }
  TempDir dir;
  Options options;
};

TEST_F(WindowedProgramRun, ItsStatusIsTheRunsStatus) {
  for (int status : {0, 1, 7}) {
    write_program(status);
    options.proxypass = "s3cret";
    EXPECT_EQ(hand_off_to_windowed_program(options, {"cmd", "--gui", "--password=s3cret", "--update"}), status);
    EXPECT_EQ(velmor::testing::read_file(dir / "seen"), "--gui|--update|pass=s3cret\n");
  }
}

TEST_F(WindowedProgramRun, AMissingOrUnusableProgramIsAnErrorNamingIt) {
  const std::string program = (dir / "velmor_installer_gui").string();
  try {
    hand_off_to_windowed_program(options, {"cmd", "--gui"});
    FAIL() << "no error";
  } catch (const InstallationError& e) {
    EXPECT_EQ(e.error(), "Cannot find the windowed installer " + program + ", which runs the wizard.");
  }
  dir.write("velmor_installer_gui", "not a program");  // not executable
  try {
    hand_off_to_windowed_program(options, {"cmd", "--gui"});
    FAIL() << "no error";
  } catch (const InstallationError& e) {
    EXPECT_THAT(e.error(), HasSubstr("Cannot run " + program + ": Permission denied"));
  }
}

TEST_F(WindowedProgramRun, AWizardThatCrashedIsAnErrorNamingTheSignal) {
  const fs::path program =
      dir.write("velmor_installer_gui", "#!/bin/sh\nulimit -c 0\nkill -SEGV $$\n");
  fs::permissions(program, fs::perms::owner_all);
  try {
    hand_off_to_windowed_program(options, {"cmd", "--gui"});
    FAIL() << "no error";
  } catch (const InstallationError& e) {
    EXPECT_THAT(e.error(), HasSubstr("ended by signal 11: Segmentation fault"));
  }
}

}  // namespace
}  // namespace velmor
