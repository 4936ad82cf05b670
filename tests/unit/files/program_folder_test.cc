/*
 * Checks how a program folder name is chosen so that it does not clash with folders already
 * present. The first test passes the existing names directly, while the others obtain them through
 * OS services, either a simulated Windows start menu in a temporary directory or the native
 * services. The base name is built from version and build unless the options supply one.
 */
#include "engine/files/program_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/platform/simulated_windows_os_services.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;

struct FolderCase {
  // When empty, the default name built from version and build is expected.
  std::optional<std::string> program_folder;
  std::vector<std::string> existing;
  std::string expected;
};

TEST(GetProgramFolderNameTest, AddsACopyNumberAboveTheExistingOnes) {
  const std::string v = "Velmor 12.1 Build 177";
  // A plain match counts as copy 1, so the next name is "(Copy 2)"; otherwise the highest number
  // plus one is used. Copies 7 and 3 give 8, whatever their order and without filling gaps. A
  // number too large to hold is treated as a plain match.
  const FolderCase cases[] = {
      {std::nullopt, {}, v},
      {std::nullopt, {"Accessories", "Velmor 12.0 Build 99"}, v},
      {std::nullopt, {v}, v + " (Copy 2)"},
      {std::nullopt, {v, v + " (Copy 3)"}, v + " (Copy 4)"},
      {std::nullopt, {v + " (Copy 3)", v}, v + " (Copy 4)"},
      {std::nullopt, {v + " (Copy 1)"}, v + " (Copy 2)"},
      {std::nullopt, {v, v + " (Copy 7)", v + " (Copy 3)"}, v + " (Copy 8)"},
      // Names that merely begin with the name count too; a malformed copy suffix counts as a plain match.
      {std::nullopt, {v + "0"}, v + " (Copy 2)"},
      {std::nullopt, {v + " (Copy x)", v + " (Copy )"}, v + " (Copy 2)"},
      {std::nullopt, {v + " (Copy 99999999999999999999999)"}, v + " (Copy 2)"},
      // Matching is exact in case.
      {std::nullopt, {"velmor 12.1 build 177"}, v},
      {"My Tools", {"My Tools (Copy 2)"}, "My Tools (Copy 3)"},
      {"My Tools", {v}, "My Tools"},
  };
  for (const auto& c : cases) {
    Options options;
    options.version = "12.1";
    options.build = "177";
    options.program_folder = c.program_folder;
    EXPECT_EQ(get_program_folder_name(options, c.existing), c.expected)
        << ::testing::PrintToString(c.existing);
  }
}

TEST(GetProgramFolderNameTest, ReadsTheStartMenuFoldersOfWindows) {
  velmor::testing::TempDir root;
  platform::SimulatedWindowsOsServices windows(root.str());
  // The folder lies below root, so the file written there later lands beside these directories.
  const std::string programs = *windows.special_folder("AllUsersPrograms");
  for (const char* name : {"Velmor 12.1 Build 177", "accessories", "Velmor 12.1 Build 177 (Copy 3)"})
    std::filesystem::create_directory(programs + "/" + name);
  // A file is not a program folder.
  root.write("AllUsersPrograms/Velmor 12.1 Build 177 (Copy 9)", "");

  // The order ignores case: by byte value "V" would sort before "a" and "accessories" would come
  // last.
  EXPECT_THAT(get_existing_program_folders(windows),
              ElementsAre("accessories", "Velmor 12.1 Build 177", "Velmor 12.1 Build 177 (Copy 3)"));
  Options options;
  options.version = "12.1";
  options.build = "177";
  // The highest directory is copy 3; counting the file named "(Copy 9)" would have given 10.
  EXPECT_EQ(get_program_folder_name(options, windows), "Velmor 12.1 Build 177 (Copy 4)");

  // With no start menu folder known, the list is empty and the name gets no copy number.
  windows.set_special_folder("AllUsersPrograms", std::nullopt);
  EXPECT_TRUE(get_existing_program_folders(windows).empty());
  EXPECT_EQ(get_program_folder_name(options, windows), "Velmor 12.1 Build 177");
}

TEST(GetProgramFolderNameTest, LinuxHasNoStartMenuFolders) {
  auto linux_os = platform::make_native_os_services();
  EXPECT_TRUE(get_existing_program_folders(*linux_os).empty());
  Options options;
  options.version = "12.1";
  options.build = "177";
  EXPECT_EQ(get_program_folder_name(options, *linux_os), "Velmor 12.1 Build 177");
}

}  // namespace
}  // namespace velmor
