/*
 * Checks how a product key and a platform word become installation directories, marker file paths
 * and fixed file names. Options supplies the target directory, version and build where a result
 * depends on them, while the other lookups need only the key and the platform or the platform
 * alone. Expected paths are written out for each platform, so separators, suffixes and differing
 * directory names are all compared literally.
 */
#include "engine/files/product_locations.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(ProductLocations, ProductDirectoriesForBothPlatforms) {
  struct Case {
    const char* key;
    const char* platform;
    const char* install_dir;          // below the target
    const char* product_install_dir;  // relative
  };
  // The two directories are not always the same below the target. "devices" installs into
  // /opt/vel/devices although its product directory is "lumetra", whereas "lumetra_free" uses
  // "lumetra" for both. Neither column can be derived from the other.
  const Case cases[] = {
      {"sylvar", "linux", "/opt/vel/lumetra/sylvar", "lumetra/sylvar"},
      {"sylvar", "windows", "C:\\Vel\\lumetra\\sylvar", "lumetra\\sylvar"},
      {"programmer", "linux", "/opt/vel/luprogrammer", "luprogrammer"},
      {"programmer", "windows", "C:\\Vel\\luprogrammer", "luprogrammer"},
      {"lumetra_free", "linux", "/opt/vel/lumetra", "lumetra"},
      {"devices", "linux", "/opt/vel/devices", "lumetra"},
      {"devices_free", "windows", "C:\\Vel\\devices_free", "lumetra"},
      {"lumetra_64bit", "windows", "C:\\Vel\\lumetra_64bit", "lumetra"},
      {"lumetra_free_64bit", "linux", "/opt/vel/lumetra_free_64bit", "lumetra"},
      {"lumetra", "linux", "/opt/vel/lumetra", "lumetra"},
      {"orvikeds", "windows", "C:\\Vel\\orvikeds", "orvikeds"},
  };
  for (const auto& c : cases) {
    Options options;
    options.platform = c.platform;
    // The target has to suit the platform, because the expected paths extend it with that
    // platform's separator.
    options.target_dir = options.platform == "windows" ? "C:\\Vel" : "/opt/vel";
    EXPECT_EQ(get_install_dir(options, c.key), c.install_dir) << c.key << " " << c.platform;
    EXPECT_EQ(get_product_install_dir(c.key, c.platform), c.product_install_dir)
        << c.key << " " << c.platform;
  }
}

TEST(ProductLocations, InstallDirWithoutTargetIsEmptyAndTrailingSeparatorIsNotDoubled) {
  Options options;
  // Without a target the result is empty, not a path relative to the current directory.
  EXPECT_EQ(get_install_dir(options, "lumetra"), "");
  options.target_dir = "/opt/vel/";
  // No platform has been set yet, so this also relies on default Options producing forward
  // slashes.
  EXPECT_EQ(get_install_dir(options, "sylvar"), "/opt/vel/lumetra/sylvar");
  options.platform = "windows";
  options.target_dir = "D:\\";
  EXPECT_EQ(get_install_dir(options, "sylvar"), "D:\\lumetra\\sylvar");
}

TEST(ProductLocations, InstanceMarkersForBothPlatforms) {
  struct Case {
    const char* key;
    const char* linux_path;  // nullptr: none
    const char* windows_path;
  };
  // More than the separator can change between platforms: "lumetra" keeps its marker in "linux" on
  // one and "bin" on the other, while "orvikeds" uses "bin" on both. An unknown key gives the same
  // empty result as a known product without a marker.
  const Case cases[] = {
      {"lumetra", "lumetra/linux/instanceguid.txt", "lumetra\\bin\\instanceguid.txt"},
      {"lumetra_free", "lumetra/linux/instanceguid.txt", "lumetra\\bin\\instanceguid.txt"},
      {"orvikeds", "orvikeds/bin/instanceguid.txt", "orvikeds\\bin\\instanceguid.txt"},
      {"sylvar", "lumetra/sylvar/bin/instanceguid.txt", "lumetra\\sylvar\\bin\\instanceguid.txt"},
      {"travik_ve", "travik_ve/linuxvloem/instanceguid.txt",
       "travik_ve\\win32vloem\\instanceguid.txt"},
      {"travik_vse", "travik_vse/linuxvloem/instanceguid.txt",
       "travik_vse\\win32vloem\\instanceguid.txt"},
      {"programmer", "luprogrammer/bin/instanceguid.txt", "luprogrammer\\bin\\instanceguid.txt"},
      {"devices", nullptr, nullptr},
      {"lumetra_64bit", nullptr, nullptr},
      {"unknown", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto on_linux = get_instanceguid_path(c.key, "linux");
    auto on_windows = get_instanceguid_path(c.key, "windows");
    // The Linux column alone decides for both platforms, so a row must have both paths or neither.
    // The check also keeps a null pointer out of the string comparisons below.
    if (c.linux_path == nullptr) {
      EXPECT_FALSE(on_linux.has_value()) << c.key;
      EXPECT_FALSE(on_windows.has_value()) << c.key;
    } else {
      EXPECT_EQ(on_linux, c.linux_path) << c.key;
      EXPECT_EQ(on_windows, c.windows_path) << c.key;
    }
  }
}

TEST(ProductLocations, FixedFilesAndNames) {
  EXPECT_EQ(get_lumetra_shell_exe("linux"), "lumetra/bin/lumetra_sh");
  EXPECT_EQ(get_lumetra_shell_exe("windows"), "lumetra\\bin\\lumetra_sh.exe");
  EXPECT_EQ(get_web_edition_hidden_file("linux"), "linux/luvweid.fil");
  // Only the directory differs here; the file name is the same on both platforms.
  EXPECT_EQ(get_web_edition_hidden_file("windows"), "bin\\luvweid.fil");

  Options options;
  options.version = "12.1";
  options.build = "177";
  // The log name uses the version alone, so builds of one version share it, while the temporary
  // directory name also includes the build.
  EXPECT_EQ(get_installer_logfile(options), "velmor_installer_12.1.log");
  EXPECT_EQ(get_download_temp_dir(options), "velmor_12.1_177");
}

TEST(ProductLocations, JoinInstallPath) {
  struct Case {
    const char* platform;
    const char* base;
    const char* relative;
    const char* joined;
  };
  // Only the relative part has its slashes converted: "C:/V/" joined with "a/b" gives "C:/V/a\b",
  // with the base left as written. A leading separator on the relative part is absorbed, and an
  // empty side adds no separator.
  const Case cases[] = {
      {"linux", "/opt/v", "a/b", "/opt/v/a/b"},
      {"linux", "/opt/v/", "/a", "/opt/v/a"},
      {"linux", "", "a/b", "a/b"},
      {"linux", "/opt/v", "", "/opt/v"},
      {"windows", "C:\\V", "a/b", "C:\\V\\a\\b"},
      {"windows", "C:/V/", "a/b", "C:/V/a\\b"},
      {"windows", "C:\\V", "\\a", "C:\\V\\a"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(join_install_path(c.platform, c.base, c.relative), c.joined)
        << c.platform << " " << c.base << " + " << c.relative;
}

}  // namespace
}  // namespace velmor
