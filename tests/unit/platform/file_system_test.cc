/*
 * Checks how SimulatedWindowsFileSystem turns Windows paths into host paths below a sandbox
 * directory, and that its probes look at the mapped files.
 */
#include "engine/platform/file_system.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

TEST(SimulatedWindowsFileSystemTest, MapsDriveAndUncPathsBelowTheSandbox) {
  const SimulatedWindowsFileSystem files("/sandbox/drives/");
  // Drive letters become upper-case directory names, so both spellings of drive C meet in one
  // place, and a UNC path goes below UNC. C:relative is taken from the top of the drive.
  const struct {
    const char* path;
    const char* host;
  } cases[] = {
      {"C:\\Velmor\\installer", "/sandbox/drives/C/Velmor/installer"},
      {"c:/Velmor", "/sandbox/drives/C/Velmor"},
      {"D:\\", "/sandbox/drives/D/"},
      {"D:", "/sandbox/drives/D"},
      {"C:relative", "/sandbox/drives/C/relative"},
      {"\\\\server\\share\\dir", "/sandbox/drives/UNC/server/share/dir"},
      // A host path (a simulated special folder, say) stays itself.
      {"/sandbox/AllUsersPrograms/Velmor", "/sandbox/AllUsersPrograms/Velmor"},
      {"relative\\dir", "relative/dir"},
  };
  for (const auto& c : cases) EXPECT_EQ(files.host_path(c.path), c.host) << c.path;
}

TEST(SimulatedWindowsFileSystemTest, ProbesLookAtTheMappedFiles) {
  testing::TempDir dir;
  // The directory C in the temporary directory stands for drive C.
  dir.write("C/Velmor/velmor_installer.ini", "[Settings]\n");
  const SimulatedWindowsFileSystem files(dir.str());
  EXPECT_TRUE(files.is_directory("C:\\Velmor"));
  EXPECT_TRUE(files.is_regular_file("c:\\Velmor\\velmor_installer.ini"));
  EXPECT_TRUE(files.exists("C:\\"));
  EXPECT_FALSE(files.exists("C:\\Velmor\\installer"));
  EXPECT_FALSE(files.is_directory("C:\\Velmor\\velmor_installer.ini"));
  // An empty path must not turn into the sandbox root, which does exist.
  EXPECT_FALSE(files.exists(""));
}

}  // namespace
}  // namespace velmor::platform
