/*
 * Pins small facts that follow from the platform word: executable suffix, path limits, 64-bit
 * machine names and the separator used in joins. The word is passed as text, so both sets of rules
 * are checked on either host; only get_platform depends on the build.
 */
#include "engine/files/platform_facts.h"
#include "engine/platform/native_platform.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(PlatformFactsTest, ExecutableSuffixAndLimitsFollowThePlatformWord) {
  EXPECT_EQ(exe_suffix("windows"), ".exe");
  EXPECT_EQ(exe_suffix("linux"), "");
  EXPECT_EQ(path_limit("windows") - LONGEST_PATH_LENGTH, 65);
  EXPECT_EQ(path_limit("linux") - LONGEST_PATH_LENGTH, 3901);
#ifdef _WIN32
  EXPECT_EQ(get_platform(), "windows");
#else
  EXPECT_EQ(get_platform(), "linux");
#endif
}

TEST(PlatformFactsTest, MachineNamesEndingIn64Are64Bit) {
  EXPECT_TRUE(machine_name_is_64bit("x86_64"));
  EXPECT_TRUE(machine_name_is_64bit("aarch64"));
  EXPECT_TRUE(machine_name_is_64bit("ppc64"));
  EXPECT_FALSE(machine_name_is_64bit("i686"));
  EXPECT_FALSE(machine_name_is_64bit("armv7l"));
  // A 64-bit machine in fact, but the rule looks only at the ending, which is "le" here.
  EXPECT_FALSE(machine_name_is_64bit("ppc64le"));
}

TEST(JoinPathTest, AddsOneSeparatorOfThePlatform) {
  EXPECT_EQ(join_path("windows", "C:\\Velmor", "temp"), "C:\\Velmor\\temp");
  EXPECT_EQ(join_path("windows", "C:\\", "temp"), "C:\\temp");
  // A trailing slash is accepted as the separator on Windows too and is left unchanged.
  EXPECT_EQ(join_path("windows", "C:/x/", "temp"), "C:/x/temp");
  EXPECT_EQ(join_path("linux", "/opt/velmor", "temp"), "/opt/velmor/temp");
  EXPECT_EQ(join_path("linux", "/", "temp"), "/temp");
  // An empty base adds no separator, which would make the result absolute.
  EXPECT_EQ(join_path("linux", "", "temp"), "temp");
}

}  // namespace
}  // namespace velmor
