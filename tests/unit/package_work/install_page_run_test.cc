// The install run of the separate install page, on the calling thread, with
// scripted command watches: one command per file run as it is built, a package
// that fails stops running its files, and none of the other page's extra steps.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "unit/package_work/scripted_watches.h"

namespace velmor {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::WorkFixture;

InstallRun exited(int status) { return InstallRun{true, "", 4711, status, std::nullopt}; }
InstallRun not_started() { return InstallRun{false, "The process could not be started.\ncommand: x\n", 0, 0, {}}; }
InstallRun archive_error(const std::string& line) { return InstallRun{true, "", 4712, 0, line}; }

InstallSelectionEntry entry(const std::string& key, std::vector<std::string> titles = {}) {
  return testing::sample_entry(testing::sample_linux_catalogue(), key, std::move(titles));
}

struct PerFileCase {
  std::string name;
  std::vector<InstallSelectionEntry> entries;
  std::map<std::string, InstallRun> runs;
  bool write_marker;
  std::vector<std::string> ran;    // package names, one per command run
  std::vector<std::string> marks;
  std::string error;               // the last failure's text; empty: none failed
};

class PerFileInstallRunTest : public ::testing::TestWithParam<PerFileCase> {};

TEST_P(PerFileInstallRunTest, RunsEachFileWhileThePackagePasses) {
  const PerFileCase& c = GetParam();
  WorkFixture f(false);
  f.per_file_commands = true;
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
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "install_failed");
    EXPECT_EQ(messages[0].args.at(1), c.error);
  }
  // No pause between packages and no prerequisite step.
  EXPECT_THAT(f.pauses, IsEmpty());
  EXPECT_EQ(f.prerequisite_calls, 0);
  if (!c.error.empty()) {
    EXPECT_THAT(f.console.str(), HasSubstr(c.error));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PerFileInstallRunTest,
    ::testing::Values(
        // The data file and the repair tool of the main package are skipped.
        PerFileCase{"installers_only",
                    {entry("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"})},
                    {},
                    true,
                    {"Lumetra Subscription Edition", "Lumetra Help"},
                    {"Lumetra Subscription Edition@1:ok", "Lumetra Help@1:ok"},
                    ""},
        // The marker is looked for only when the package's last file is an installer.
        PerFileCase{"marker_check_follows_the_last_file",
                    {entry("lumetra", {"Lumetra Subscription Edition", "Lumetra Help"})},
                    {},
                    false,
                    {"Lumetra Subscription Edition", "Lumetra Help"},
                    {"Lumetra Subscription Edition@1:ok", "Lumetra Help@1:failed"},
                    INCOMPLETE_INSTALLATION},
        // An archive's "Error:" line ends its package's run; the next package runs.
        PerFileCase{"archive_error_stops_the_package",
                    {entry("devices", {"Aster", "Corvan"})},
                    {{"Aster", archive_error("Error: aster_1.lda is not a device archive")}},
                    true,
                    {"Aster", "Corvan", "Corvan"},
                    {"Aster@1:failed", "Corvan@1:ok"},
                    "Error: aster_1.lda is not a device archive"},
        PerFileCase{"start_failure_ends_the_installation",
                    {entry("lumetra", {"Lumetra Subscription Edition"}), entry("programmer")},
                    {{"Lumetra Subscription Edition", not_started()}},
                    true,
                    {"Lumetra Subscription Edition"},
                    {"Lumetra Subscription Edition@1:failed"},
                    "The process could not be started.\ncommand: x\n"},
        // No marks for required packages.
        PerFileCase{"required_package_is_not_marked",
                    {entry("devices", {"Aster II"})},
                    {},
                    true,
                    {"Aster II", "Aster II", "Aster II"},
                    {"Aster II@1:ok"},
                    ""}),
    [](const auto& info) { return info.param.name; });

TEST(PerFileInstallRunTest, NonZeroStatusEndsTheInstallationAndNamesPackageStatusAndCommand) {
  WorkFixture f(false);
  f.per_file_commands = true;
  f.options.install_dict = {entry("devices", {"Aster", "Corvan"})};
  f.watches.installs = {{"Aster", exited(2)}};
  auto work = f.make_work();
  work->do_installation_thread(nullptr);
  EXPECT_THAT(work->flags.install_error(),
              ::testing::StartsWith("Installer subprocess for Aster exited abnormally.\nstatus code = 2\ncommand = "));
  EXPECT_THAT(work->flags.install_error(), HasSubstr("aster_1.lda"));
  EXPECT_TRUE(work->flags.failed_install);
  // The package's other archives and the next package never run.
  EXPECT_THAT(f.watches.install_calls(), ElementsAreArray({"Aster"}));
  EXPECT_THAT(f.marks(), ElementsAreArray({"Aster@1:failed"}));
}

// Each product's installer commands use the package's own template (no
// product-wide form); the shortcut template of the entry is
// filled by its first installer and becomes its shortcut command.
TEST(PerFileInstallRunTest, PackagesUseTheirOwnTemplatesAndFillTheShortcut) {
  WorkFixture f(false);
  f.per_file_commands = true;
  f.options.install_dict = {entry("programmer")};
  f.options.install_dict[0].create_shortcut = "\"INSTALLER\" --desktop TARGET_DIR";
  auto work = f.make_work();
  work->do_installation_thread(nullptr);
  const std::vector<std::string> lines = f.watches.install_command_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], HasSubstr("--installdir \"" + *f.options.target_dir + "\""));
  EXPECT_THAT(lines[0], HasSubstr("--show_progress"));
  const InstallSelectionEntry& done = f.options.install_dict[0];
  EXPECT_THAT(done.shortcuts, ElementsAreArray({done.create_shortcut}));
  EXPECT_THAT(done.create_shortcut, HasSubstr("--desktop " + *f.options.target_dir));
  EXPECT_THAT(done.create_shortcut, ::testing::Not(HasSubstr("INSTALLER")));
  EXPECT_EQ(f.statuses().front(), "Installing Lumetra Programmer ...");
}

}  // namespace
}  // namespace velmor
