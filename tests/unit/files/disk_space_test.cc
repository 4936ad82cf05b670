/*
 * Checks how a path is mapped to its drive or mount point, how free bytes are measured for a path
 * that may not exist yet, and how the printed output of dir and df is parsed. The Linux tests use
 * the real file system and compare against statvfs within a tolerance. The Windows tests pair a
 * simulated OS service with ListedPaths, so the drive rules run without a Windows disk. Both fakes
 * record the paths they receive, which lets a test check the walk up to an existing parent as well
 * as the final number.
 */
#include "engine/files/disk_space.h"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <set>

#include "engine/platform/simulated_windows_os_services.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using velmor::testing::TempDir;

// Multiplies the blocks open to unprivileged users by the fragment size, the unit statvfs counts
// them in. The cast comes before the multiplication so that the product is formed in 64 bits.
std::uint64_t statvfs_free(const std::string& path) {
  struct statvfs stats {};
  statvfs(path.c_str(), &stats);
  return static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize;
}

// Disks whose system call reports nothing, to reach the df fallback.
class SilentDisks : public platform::DiskInfo {
 public:
  // Records the question before answering 0, the value that sends the caller on to df.
  std::uint64_t free_disk_space(const std::string& path) const override {
    asked.push_back(path);
    return 0;
  }
  // Mutable because the interface method that appends to it is const.
  mutable std::vector<std::string> asked;
};

// A Windows disk on which exactly the listed paths exist; it remembers what was asked.
class ListedPaths : public platform::FileSystem {
 public:
  ListedPaths(std::string root, std::set<std::string> existing)
      : root_(std::move(root)), existing_(std::move(existing)) {}
  // A listed path maps to the temporary root, which exists, and anything else maps to a child of
  // it that the tests do not create. An existence check on the returned path therefore follows the
  // list. The match is exact and case-sensitive: "c:/Data" is not found when "c:/data" is listed.
  std::string host_path(std::string_view path) const override {
    looked_at.emplace_back(path);
    return existing_.count(std::string(path)) > 0 ? root_ : root_ + "/absent";
  }
  mutable std::vector<std::string> looked_at;

 private:
  std::string root_;
  std::set<std::string> existing_;
};

// The letter keeps the case it was given in. A UNC path has no drive letter, so it gives the same
// empty result as a relative or empty path.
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
  // The dot segments reduce this to /proc/1, which still lies on the /proc mount.
  EXPECT_EQ(get_drive("/proc/../proc/./1", "linux"), "/proc");
  // A path that does not exist yet belongs to the mount point of its nearest existing parent.
  const std::string here = get_drive(dir.str(), "linux");
  EXPECT_EQ(get_drive(dir.str() + "/not/yet/there", "linux"), here);
  // Not every system has /dev/shm, so the check runs only where the directory exists.
  if (std::filesystem::is_directory("/dev/shm")) {
    EXPECT_EQ(get_drive("/dev/shm/velmor-none", "linux"), "/dev/shm");
  }
}

TEST(GetFreeDiskSpaceTest, MeasuresTheNearestExistingDirectory) {
  TempDir dir;
  const platform::Context& machine = platform::machine();
  const std::string missing = dir.str() + "/not/yet/created";
  const double expected = static_cast<double>(statvfs_free(dir.str()));
  // The two measurements happen at different moments and other processes may write in between,
  // hence the margin of 256 MiB.
  EXPECT_NEAR(static_cast<double>(get_free_disk_space(missing, machine)), expected, 256.0 * 1024 * 1024);
  // On a disk with less than 256 MiB free, a result of 0 would pass the comparison above, so zero
  // is ruled out separately.
  EXPECT_GT(get_free_disk_space(missing, machine), 0u);
  if (std::filesystem::is_directory("/dev/shm")) {
    EXPECT_NEAR(static_cast<double>(get_free_disk_space("/dev/shm/new/dir", machine)),
                static_cast<double>(statvfs_free("/dev/shm")), 64.0 * 1024 * 1024);
  }
}

TEST(GetFreeDiskSpaceTest, FallsBackToDfWhenTheSystemCallGivesNothing) {
  TempDir dir;
  SilentDisks os;
  const std::uint64_t free =
      get_free_disk_space(dir.str() + "/new", "linux", os, platform::NativeFileSystem());
  // A fatal assertion, because the next line reads element 0. A single entry also shows that the
  // missing "new" directory was never passed to the system call.
  ASSERT_EQ(os.asked.size(), 1u);
  EXPECT_EQ(os.asked[0], dir.str());
  EXPECT_NEAR(static_cast<double>(free), static_cast<double>(statvfs_free(dir.str())),
              256.0 * 1024 * 1024);
  // df counts in blocks of 1024 bytes, so the converted value must be a multiple of 1024.
  EXPECT_EQ(free % 1024, 0u);
}

TEST(GetFreeDiskSpaceTest, WindowsPathsAreNormalisedAndWalkedUpAsText) {
  TempDir root;
  platform::SimulatedWindowsOsServices windows(root.str());
  windows.set_free_disk_space("c:/", 1000);
  windows.set_free_disk_space("c:/data", 250);
  const ListedPaths disk(root.str(), {"c:/", "c:/data", "c:/program files"});
  // Only the drive letter is lowered, so "c:/Data" misses the listed "c:/data" and the walk goes
  // on to "c:/", which holds 1000.
  EXPECT_EQ(get_free_disk_space("C:\\Data\\new\\dir", "windows", windows, disk), 1000u);
  // Must be compared before the next query, since the list keeps growing across calls.
  EXPECT_EQ(disk.looked_at, (std::vector<std::string>{"c:/Data/new/dir", "c:/Data/new", "c:/Data", "c:/"}));
  // Here the case matches, so the walk stops at "c:/data" and returns its 250.
  EXPECT_EQ(get_free_disk_space("C:\\data\\x", "windows", windows, disk), 250u);
  // No existing ancestor: a drive that does not exist, or a path without one.
  EXPECT_EQ(get_free_disk_space("Q:\\x", "windows", windows, disk), 0u);
  EXPECT_EQ(get_free_disk_space("relative", "windows", windows, disk), 0u);
}

TEST(GetFreeDiskSpaceTest, AWindowsAnswerOfZeroFallsBackToTheDrivesDirListing) {
  TempDir root;
  platform::SimulatedWindowsOsServices windows(root.str());
  windows.set_free_disk_space(0);
  const ListedPaths disk(root.str(), {"c:/"});
  // The command fails: the answer stays 0 (and the run reports a lack of space).
  windows.set_command_result({true, 1, "", "", ""});
  EXPECT_EQ(get_free_disk_space("C:\\x", "windows", windows, disk, &windows), 0u);
  // The third word of the last line is "52,428,800,000"; without its commas it is the expected
  // number.
  windows.set_command_result({true, 0,
                              " Volume in drive C has no label.\r\n Directory of C:\\\r\n\r\n"
                              "12/01/2026  10:00 AM    <DIR>          Velmor\r\n"
                              "               0 File(s)              0 bytes\r\n"
                              "               1 Dir(s)  52,428,800,000 bytes free\r\n",
                              "", ""});
  EXPECT_EQ(get_free_disk_space("C:\\x", "windows", windows, disk, &windows), 52428800000u);
  // The command names the root of the normalised drive, with a lower-case letter and a backslash.
  EXPECT_EQ(windows.command_lines_run().back(), "cmd /c dir c:\\");
}

TEST(ParseDirFreeBytesTest, TakesTheDigitsOfTheThirdWordOfTheLastLine) {
  struct Case {
    const char* output;
    std::optional<std::uint64_t> bytes;
  };
  // Commas and dots both count as digit grouping, and blank lines at the end are skipped before
  // the last line is chosen. Too few words, a word without digits, a number beyond 64 bits and
  // empty output all give nullopt instead of 0.
  for (const Case& c : {Case{"  1 Dir(s)  1,024 bytes free", 1024},
                        Case{"x\n  3 Dir(s)  7.340.032 bytes free\n\n  \r\n", 7340032},
                        Case{"  1 Dir(s)", std::nullopt},
                        Case{"  1 Dir(s) none bytes free\n", std::nullopt},
                        Case{"  1 Dir(s)  99999999999999999999999 bytes free", std::nullopt},
                        Case{"", std::nullopt}}) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(parse_dir_free_bytes(c.output), c.bytes);
  }
}

TEST(ParseDfAvailableTest, TakesTheFourthColumnOfTheSecondLineInKilobytes) {
  // The available column is 83886080, which times 1024 is 85899345920 bytes. That exceeds 32 bits,
  // so the expected value is built as a 64-bit integer.
  EXPECT_EQ(parse_df_available("Filesystem 1024-blocks Used Available Capacity Mounted on\n"
                               "/dev/vda 264091588 17000000 83886080 17% /\n"),
            std::uint64_t{83886080} * 1024);
  EXPECT_EQ(parse_df_available("Filesystem 1024-blocks Used Available Capacity Mounted on\n"), std::nullopt);
  EXPECT_EQ(parse_df_available("header\n/dev/vda 1 2\n"), std::nullopt);
  // A negative count is refused rather than wrapped into a huge unsigned number.
  EXPECT_EQ(parse_df_available("header\n/dev/vda 1 2 -5 0% /\n"), std::nullopt);
  EXPECT_EQ(parse_df_available(""), std::nullopt);
}

}  // namespace
}  // namespace velmor
