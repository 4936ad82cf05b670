/*
 * Checks product sources, installer directories and product dependencies against small trees built
 * in temporary directories. One fixture writes a complete source for the product tests, which then
 * damage or narrow it. The directory and dependency tests build their own trees and walk through
 * tables of cases. Expected texts mostly come from format_message, so these tests follow the
 * catalogue's wording and pin down the message key and its arguments instead.
 */
#include "engine/install/installer_source_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/core/message_catalogue.h"
#include "engine/platform/file_system.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The sizes are the byte counts of the files that SetUp writes (5, 3 and 4), and the paths count
// from the source root, not from the directory holding the description. A changed size or path
// here needs the same change in SetUp.
constexpr const char* kDescription = R"(<velmor_installer>
  <product key="sylvar" name="Sylvar DSP Builder">
    <package>
      <title>Core</title>
      <file><path>sylvar</path><filename>core.run</filename><size>5</size></file>
      <file><path>sylvar/data</path><filename>core.dat</filename><size>3</size></file>
    </package>
    <package>
      <title>Examples</title>
      <file><path>sylvar</path><filename>examples.run</filename><size>4</size></file>
    </package>
  </product>
</velmor_installer>)";

class InstallerSourceCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The description lies under the Linux installer directory only, which is why the same source
    // is refused when it is checked for Windows.
    dir_.write("linux_installer/sylvar/sylvar.xml", kDescription);
    dir_.write("sylvar/core.run", "12345");
    dir_.write("sylvar/data/core.dat", "abc");
    dir_.write("sylvar/examples.run", "abcd");
  }
  // Without titles all packages are checked; a list limits the check to the packages it names.
  SourceCheckResult check(std::optional<std::vector<std::string>> titles = std::nullopt) {
    return check_product_installer_source(dir_.str(), "linux", "sylvar", "Sylvar", titles);
  }
  velmor::testing::TempDir dir_;
};

TEST_F(InstallerSourceCheckTest, ACompleteSourcePasses) {
  const SourceCheckResult result = check();
  EXPECT_TRUE(result.ok) << result.message;
  EXPECT_EQ(result.message, "");
}

TEST_F(InstallerSourceCheckTest, DeviceSupportPassesUnseenAndAMissingDescriptionFails) {
  EXPECT_TRUE(check_product_installer_source("/velmor/nowhere", "linux", "devices", "Devices").ok);
  EXPECT_TRUE(check_product_installer_source("/velmor/nowhere", "linux", "devices_free", "Devices").ok);
  const SourceCheckResult windows = check_product_installer_source(dir_.str(), "windows", "sylvar", "Sylvar");
  EXPECT_FALSE(windows.ok);
  EXPECT_EQ(windows.message, format_message("invalid_installer_source_path", {dir_.str(), "Sylvar"}));
}

TEST(InstallerSourceDirTest, TheRefusalNamesWhatIsWrongWithTheDirectory) {
  velmor::testing::TempDir dir;
  dir.write("source/linux_installer/lumetra/lumetra.xml", "<velmor_installer/>");
  dir.write("medium/linux/linux_installer/lumetra/lumetra.xml", "<velmor_installer/>");
  dir.write("empty/readme.txt", "no installers here");
  dir.write("a_file", "x");
  const std::string root = dir.str();
  struct Case {
    std::string dir;
    std::optional<std::string> key;
    std::vector<std::string> args;
  };
  // The accepted directory has linux_installer directly below it. The medium has it one level
  // deeper, so its refusal carries a third argument, the subdirectory where the layout was found.
  // The empty directory exists but has the layout at neither level and gets the general refusal.
  const std::vector<Case> cases = {
      {root + "/source", std::nullopt, {}},
      {root + "/absent", "installer_source_not_exist", {root + "/absent"}},
      {root + "/a_file", "installer_source_is_file", {root + "/a_file"}},
      {root + "/medium", "installer_source_in_subdir", {root + "/medium", "linux", root + "/medium/linux"}},
      {root + "/empty", "invalid_installer_source_path", {root + "/empty", "linux"}},
  };
  const platform::NativeFileSystem files;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dir);
    const PathCheckResult result = check_installer_source_dir(c.dir, "linux", files);
    EXPECT_EQ(result.valid, !c.key.has_value());
    EXPECT_EQ(result.message_key, c.key);
    EXPECT_EQ(result.args, c.args);
    // Every refusal is a finished text.
    if (c.key) {
      EXPECT_THAT(format_message(*c.key, result.args), HasSubstr(c.dir));
    }
  }
  // The Windows medium's layout, in Windows paths, on a simulated drive.
  const platform::SimulatedWindowsFileSystem drive(root);
  // host_path gives the real location behind the drive path, so ordinary file calls can create the
  // description while the check is given only the drive path.
  const std::filesystem::path description = drive.host_path("D:\\media\\windows\\windows_installer\\lumetra\\lumetra.xml");
  std::filesystem::create_directories(description.parent_path());
  std::ofstream(description) << "<velmor_installer/>";
  const PathCheckResult windows = check_installer_source_dir("D:\\media", "windows", drive);
  EXPECT_EQ(windows.message_key, "installer_source_in_subdir");
  EXPECT_EQ(windows.args, (std::vector<std::string>{"D:\\media", "windows", "D:\\media\\windows"}));
}

TEST_F(InstallerSourceCheckTest, AShortFileIsCorruptAndAMissingFileIsNamed) {
  dir_.write("sylvar/data/core.dat", "ab");
  EXPECT_EQ(check().message, format_message("installation_source_corrupted", {"Sylvar DSP Builder"}));

  // Restores the declared 3 bytes first; otherwise the source would have two defects and the
  // corruption message could hide the missing file.
  dir_.write("sylvar/data/core.dat", "abc");
  std::filesystem::remove(dir_ / "sylvar/examples.run");
  const SourceCheckResult missing = check();
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.message, format_message("installation_file_not_exist",
                                            {(dir_ / "sylvar" / "examples.run").string(), "Sylvar DSP Builder"}));
  // Only the selected packages are checked.
  EXPECT_TRUE(check(std::vector<std::string>{"Core"}).ok);
  EXPECT_FALSE(check(std::vector<std::string>{"Examples"}).ok);
}

TEST_F(InstallerSourceCheckTest, ADescriptionThatCannotBeUsedFailsWithItsPlace) {
  const std::string description = (dir_ / "linux_installer" / "sylvar" / "sylvar.xml").string();
  struct Case {
    const char* name;
    std::string xml;
    const char* reason;
  };
  // The first case leaves its elements unclosed; the others spoil one value of the valid
  // description. The counts given to replace are the lengths of the searched texts, 11 and 7, so a
  // changed search text needs a new count. The last case turns 3 into 3.5, so a fractional size is
  // refused.
  for (const Case& c : {Case{"broken", "<velmor_installer><product key=\"sylvar\">", "line 1"},
                        Case{"outside", std::string(kDescription).replace(std::string(kDescription).find("sylvar/data"), 11, "../outside"),
                             "leads outside its directory"},
                        Case{"size", std::string(kDescription).replace(std::string(kDescription).find("<size>3"), 7, "<size>3.5"),
                             "size"}}) {
    SCOPED_TRACE(c.name);
    dir_.write("linux_installer/sylvar/sylvar.xml", c.xml);
    const SourceCheckResult result = check();
    EXPECT_FALSE(result.ok);
    EXPECT_THAT(result.message, StartsWith("Could not parse XML file " + description + ": "));
    EXPECT_THAT(result.message, HasSubstr(c.reason));
  }
}

// Keeps the order of the keys and derives each title from its key, as in "sylvar title". The
// dependency test builds the same title for its expected message, so both must use the same
// suffix.
InstallSelection selection_of(std::vector<std::string> keys) {
  InstallSelection selection;
  for (const std::string& key : keys) {
    InstallSelectionEntry entry;
    entry.product = key;
    entry.title = key + " title";
    selection.push_back(entry);
  }
  return selection;
}

struct DependencyCase {
  const char* name;
  // In a failing case the refused product must stand last, because the test takes the expected
  // title from the last key.
  std::vector<std::string> keys;
  // Key of the selected edition of the main product, or empty when neither edition is selected.
  std::string lumetra_selected;
  bool main_present;
  // Products reported as installed already; the test creates nothing on disk for them.
  std::vector<std::string> installed;
  std::string message_key;  // empty: passes
};

class DependencyCheckTest : public ::testing::TestWithParam<DependencyCase> {};

TEST_P(DependencyCheckTest, DependentProductsMeetTheMainProduct) {
  const DependencyCase& c = GetParam();
  velmor::testing::TempDir target;
  // An empty lumetra/bin directory is enough to count as a main product in the target.
  if (c.main_present) std::filesystem::create_directories(target / "lumetra/bin");
  const SourceCheckResult result = check_install_dir_for_dependency_product(
      selection_of(c.keys), c.lumetra_selected, "Lumetra Web", target.str(), c.installed);
  if (c.message_key.empty()) {
    EXPECT_TRUE(result.ok) << result.message;
  } else {
    EXPECT_FALSE(result.ok);
    const std::string& failing = c.keys.back();
    const std::vector<std::string> args =
        c.message_key == "lumetra_bin_dir_not_exist" ? std::vector<std::string>{failing + " title"}
                                                     : std::vector<std::string>{failing + " title", "Lumetra Web"};
    EXPECT_EQ(result.message, format_message(c.message_key, args));
  }
}

// Sylvar passes with the main product selected, with lumetra/bin in the target, or when it is
// installed already; for devices an earlier installation is not enough. Devices with the free
// edition fail on an empty target but pass once lumetra/bin exists. The function at the end makes
// test names from the case names, so these must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Selections, DependencyCheckTest,
    ::testing::Values(
        DependencyCase{"SylvarAloneIntoAnEmptyTarget", {"sylvar"}, "", false, {}, "lumetra_bin_dir_not_exist"},
        DependencyCase{"SylvarBesideAnInstalledMainProduct", {"sylvar"}, "", true, {}, ""},
        DependencyCase{"SylvarAlreadyInstalled", {"sylvar"}, "", false, {"sylvar"}, ""},
        DependencyCase{"SylvarWithTheMainProduct", {"lumetra", "sylvar"}, "lumetra", false, {}, ""},
        DependencyCase{"SixtyFourBitAloneFails", {"travik_ve", "lumetra_64bit"}, "", false, {}, "lumetra_bin_dir_not_exist"},
        DependencyCase{"DevicesWithTheFreeEdition", {"lumetra_free", "devices"}, "lumetra_free", false, {}, "lumetra_devices_selection_mismatch"},
        DependencyCase{"DevicesWithTheFreeEditionOverAnInstallation", {"lumetra_free", "devices"}, "lumetra_free", true, {}, ""},
        DependencyCase{"DevicesAloneEvenIfInstalledBefore", {"devices"}, "", false, {"devices"}, "lumetra_bin_dir_not_exist"},
        DependencyCase{"FreeDevicesWithTheFullEdition", {"lumetra", "devices_free"}, "lumetra", false, {}, "lumetra_devices_selection_mismatch"},
        DependencyCase{"FreeDevicesWithTheFreeEdition", {"lumetra_free", "devices_free"}, "lumetra_free", false, {}, ""},
        DependencyCase{"OtherProductsAreNotChecked", {"travik_ve", "programmer"}, "", false, {}, ""}),
    [](const ::testing::TestParamInfo<DependencyCase>& info) { return info.param.name; });

}  // namespace
}  // namespace velmor
