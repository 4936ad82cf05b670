#include "engine/files/disk_space.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <set>

#include "engine/platform/simulated_windows_os_services.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using velmor::testing::TempDir;

std::uint64_t statvfs_free(const std::string& path) {
  struct statvfs stats {};
  statvfs(path.c_str(), &stats);
  return static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize;
}

// Linux services whose system call reports nothing, to reach the df fallback.
class SilentLinuxServices : public platform::OsServices {
 public:
  std::string platform_word() const override { return "linux"; }
  bool is_64bit() const override { return true; }
  std::optional<std::string> registry_value(platform::RegistryView, const std::string&,
                                            const std::string&) const override {
    return std::nullopt;
  }
  std::vector<std::string> registry_subkeys(platform::RegistryView,
                                            const std::string&) const override {
    return {};
  }
  std::optional<std::string> special_folder(const std::string&) const override {
    return std::nullopt;
  }
  bool create_shortcut(const std::string&, const std::string&, const std::string&,
                       const std::string&) override {
    return false;
  }
  std::vector<platform::RunningProgram> running_programs() const override { return {}; }
  std::uint64_t free_disk_space(const std::string& path) const override {
    asked.push_back(path);
    return 0;
  }
  platform::SystemDescription system_description() const override { return {}; }
  bool restart() override { return false; }
  bool start_hidden_detached(const std::vector<std::string>&, const std::string&) override {
    return false;
  }
  mutable std::vector<std::string> asked;
};

TEST(GetDriveTest, WindowsDriveIsTheLetterAndColon) {
  EXPECT_EQ(get_drive("C:\\Program Files\\Velmor", "windows"), "C:");
  EXPECT_EQ(get_drive("d:/data", "windows"), "d:");
  EXPECT_EQ(get_drive("\\\\server\\share", "windows"), "");
  EXPECT_EQ(get_drive("relative\\dir", "windows"), "");
  EXPECT_EQ(get_drive("", "windows"), "");
}

TEST(GetDriveTest, LinuxDriveIsTheMountPointHoldingThePath) {
  TempDir dir;
  EXPECT_EQ(get_drive("/", "linux"), "/");
  EXPECT_EQ(get_drive("/proc/self", "linux"), "/proc");
  EXPECT_EQ(get_drive("/proc", "linux"), "/proc");
  EXPECT_EQ(get_drive("/proc/../proc/./1", "linux"), "/proc");
  // A path that does not exist yet belongs to the mount point of its nearest existing parent.
  const std::string here = get_drive(dir.str(), "linux");
  EXPECT_EQ(get_drive(dir.str() + "/not/yet/there", "linux"), here);
  if (std::filesystem::is_directory("/dev/shm")) {
    EXPECT_EQ(get_drive("/dev/shm/velmor-none", "linux"), "/dev/shm");
  }
}

TEST(GetFreeDiskSpaceTest, MeasuresTheNearestExistingDirectory) {
  TempDir dir;
  auto os = platform::make_native_os_services();
  const std::string missing = dir.str() + "/not/yet/created";
  const double expected = static_cast<double>(statvfs_free(dir.str()));
  EXPECT_NEAR(static_cast<double>(get_free_disk_space(missing, *os)), expected, 256.0 * 1024 * 1024);
  EXPECT_GT(get_free_disk_space(missing, *os), 0u);
  if (std::filesystem::is_directory("/dev/shm")) {
    EXPECT_NEAR(static_cast<double>(get_free_disk_space("/dev/shm/new/dir", *os)),
                static_cast<double>(statvfs_free("/dev/shm")), 64.0 * 1024 * 1024);
  }
}

TEST(GetFreeDiskSpaceTest, FallsBackToDfWhenTheSystemCallGivesNothing) {
  TempDir dir;
  SilentLinuxServices os;
  const std::uint64_t free = get_free_disk_space(dir.str() + "/new", os);
  ASSERT_EQ(os.asked.size(), 1u);
  EXPECT_EQ(os.asked[0], dir.str());
  EXPECT_NEAR(static_cast<double>(free), static_cast<double>(statvfs_free(dir.str())),
              256.0 * 1024 * 1024);
  EXPECT_EQ(free % 1024, 0u);
}

TEST(GetFreeDiskSpaceTest, WindowsPathsAreNormalisedAndWalkedUpAsText) {
  TempDir root;
  platform::SimulatedWindowsOsServices windows(root.str());
  windows.set_free_disk_space("c:/", 1000);
  windows.set_free_disk_space("c:/data", 250);
  std::vector<std::string> looked_at;
  const std::set<std::string> existing = {"c:/", "c:/data", "c:/program files"};
  const PathExists exists = [&](const std::string& path) {
    looked_at.push_back(path);
    return existing.count(path) > 0;
  };
  EXPECT_EQ(get_free_disk_space("C:\\Data\\new\\dir", windows, exists), 1000u);
  EXPECT_EQ(looked_at, (std::vector<std::string>{"c:/Data/new/dir", "c:/Data/new", "c:/Data", "c:/"}));
  EXPECT_EQ(get_free_disk_space("C:\\data\\x", windows, exists), 250u);
  // No existing ancestor: a drive that does not exist, or a path without one.
  EXPECT_EQ(get_free_disk_space("Q:\\x", windows, exists), 0u);
  EXPECT_EQ(get_free_disk_space("relative", windows, exists), 0u);
}

TEST(ParseDfAvailableTest, TakesTheFourthColumnOfTheSecondLineInKilobytes) {
  EXPECT_EQ(parse_df_available("Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                               "/dev/vda 264091588 17000000 83886080 17% /\n"),
            std::uint64_t{83886080} * 1024);
  EXPECT_EQ(parse_df_available("Filesystem 1024-blocks Used Available Capacity Mounted on\n"), std::nullopt);
  EXPECT_EQ(parse_df_available("header\n/dev/vda 1 2\n"), std::nullopt);
  EXPECT_EQ(parse_df_available("header\n/dev/vda 1 2 -5 0% /\n"), std::nullopt);
  EXPECT_EQ(parse_df_available(""), std::nullopt);
}

}  // namespace
}  // namespace velmor
