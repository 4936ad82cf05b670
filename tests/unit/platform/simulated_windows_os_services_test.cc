#include "engine/platform/simulated_windows_os_services.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

using ::testing::ElementsAre;

class SimulatedWindowsTest : public ::testing::Test {
 protected:
  // Declared before the services, because members are built in this order and the next one takes
  // its path.
  velmor::testing::TempDir root;
  SimulatedWindowsOsServices windows{root.str()};
};

TEST_F(SimulatedWindowsTest, RegistryViewsAreSeparateAndIgnoreCase) {
  const std::string uninstall = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  windows.set_registry_value(RegistryView::view64, uninstall + "\\Velmor 12.1", "DisplayName",
                             "Velmor Tavrel Suite 12.1");
  // Written second but expected first in the listing below, so subkeys do not come in the order of
  // writing.
  windows.set_registry_value(RegistryView::view64, uninstall + "\\Alpha", "", "default");
  windows.set_registry_value(RegistryView::view32, uninstall + "\\Old", "DisplayName", "Old");

  // Key path and value name differ in case from what was written, and both must still match.
  EXPECT_EQ(windows.registry_value(RegistryView::view64,
                                   "software\\microsoft\\windows\\currentversion\\uninstall\\VELMOR 12.1",
                                   "displayname"),
            "Velmor Tavrel Suite 12.1");
  EXPECT_EQ(windows.registry_value(RegistryView::view64, uninstall + "\\Alpha", ""), "default");
  EXPECT_EQ(windows.registry_value(RegistryView::view32, uninstall + "\\Velmor 12.1", "DisplayName"),
            std::nullopt);
  EXPECT_EQ(windows.registry_value(RegistryView::view64, uninstall + "\\Velmor 12.1", "Missing"),
            std::nullopt);
  // Subkeys are the direct children only, with their names as written.
  EXPECT_THAT(windows.registry_subkeys(RegistryView::view64, uninstall),
              ElementsAre("Alpha", "Velmor 12.1"));
  // No value was set on this key itself; it exists only as a part of longer paths, yet it is
  // listed, and only once.
  EXPECT_THAT(windows.registry_subkeys(RegistryView::view64, "SOFTWARE\\Microsoft"),
              ElementsAre("Windows"));
  EXPECT_THAT(windows.registry_subkeys(RegistryView::view32, uninstall), ElementsAre("Old"));
  EXPECT_TRUE(windows.registry_subkeys(RegistryView::view64, "SOFTWARE\\Nothing").empty());
}

TEST_F(SimulatedWindowsTest, ShortcutsAreFilesInTheStandInFoldersAndReadBack) {
  const auto programs = windows.special_folder("AllUsersPrograms");
  ASSERT_TRUE(programs.has_value());
  ASSERT_TRUE(std::filesystem::is_directory(*programs));
  ASSERT_TRUE(std::filesystem::is_directory(*windows.special_folder("AllUsersDesktop")));

  // A caller joins with Windows separators; the folder must exist, as in the shell.
  const std::string link = *programs + "\\Velmor 12.1 Build 177\\Modify Velmor Tavrel Suite 12.1.lnk";
  EXPECT_FALSE(windows.create_shortcut(link, "C:\\x\\setup.exe", "--gui", "C:\\x"));
  // Made with a forward slash while the link uses backslashes; both spellings must lead to the
  // same folder.
  std::filesystem::create_directory(*programs + "/Velmor 12.1 Build 177");
  ASSERT_TRUE(windows.create_shortcut(link, "C:\\x\\setup.exe", " --gui --update", "C:\\x"));

  // A static call that gets only the path, so what it returns must come from the file and not from
  // the memory of the object.
  const auto shortcut = SimulatedWindowsOsServices::read_shortcut(link);
  ASSERT_TRUE(shortcut.has_value());
  EXPECT_EQ(shortcut->target, "C:\\x\\setup.exe");
  EXPECT_EQ(shortcut->arguments, " --gui --update");
  EXPECT_EQ(shortcut->working_dir, "C:\\x");
  EXPECT_EQ(SimulatedWindowsOsServices::read_shortcut(*programs + "\\none.lnk"), std::nullopt);

  // An empty optional takes the folder away, after which it answers like a name that was never
  // known.
  windows.set_special_folder("AllUsersPrograms", std::nullopt);
  EXPECT_EQ(windows.special_folder("AllUsersPrograms"), std::nullopt);
  EXPECT_EQ(windows.special_folder("Fonts"), std::nullopt);
}

TEST_F(SimulatedWindowsTest, FreeSpaceFollowsTheLongestScriptedPrefix) {
  // The form without a path sets the value for paths that no prefix covers, such as d:/data below.
  windows.set_free_disk_space(7);
  // Prefixes match without regard to case or to the kind of slash, so "C:\Velmor" also covers
  // "c:/velmor/12.1".
  windows.set_free_disk_space("c:/", 1000);
  windows.set_free_disk_space("C:\\Velmor", 500);
  EXPECT_EQ(windows.free_disk_space("c:/velmor/12.1"), 500u);
  EXPECT_EQ(windows.free_disk_space("c:/velmor"), 500u);
  // A prefix counts only up to the end of a path component: "velmorx" is not below "velmor", so
  // the shorter "c:/" applies and gives 1000.
  EXPECT_EQ(windows.free_disk_space("c:/velmorx"), 1000u);
  EXPECT_EQ(windows.free_disk_space("d:/data"), 7u);
}

TEST_F(SimulatedWindowsTest, RecordsRestartsAndStartsWithoutPerformingThem) {
  // An empty result means that the restart was accepted.
  EXPECT_EQ(windows.restart(RestartRequest{}), std::nullopt);
  windows.set_restart_refusal("Access is denied.");
  RestartRequest forced;
  forced.force_applications_closed = true;
  EXPECT_EQ(windows.restart(forced), "Access is denied.");
  // The refused request is recorded like the accepted one, in the order of the calls.
  EXPECT_THAT(windows.restart_requests(), ElementsAre(RestartRequest{}, forced));

  EXPECT_TRUE(windows.start_hidden_detached({"C:\\t\\uninstall.bat"}, "C:\\t"));
  // Must end the test on another size, since the first element is read below.
  ASSERT_EQ(windows.started_programs().size(), 1u);
  EXPECT_THAT(windows.started_programs()[0].argv, ElementsAre("C:\\t\\uninstall.bat"));
  EXPECT_EQ(windows.started_programs()[0].working_dir, "C:\\t");
  EXPECT_FALSE(std::filesystem::exists("C:\\t\\uninstall.bat"));
}

}  // namespace
}  // namespace velmor::platform
