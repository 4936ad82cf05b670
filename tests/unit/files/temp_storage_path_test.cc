/*
 * Checks the order in which the temporary directory is chosen, by giving get_temp_storage_path a
 * platform, an environment and a set of existing directories and comparing the path it returns.
 * The table runs in a sandboxed file system, so Windows rows need no Windows machine. A last test
 * leaves the default file system in place and so depends on the host.
 */
#include "engine/files/temp_storage_path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

// An unset optional and an empty string are different inputs here: an empty temp_dir is passed
// over, while an empty TMP is taken as the answer, giving "" even though TEMP holds "/u".
struct TempCase {
  const char* name;
  const char* platform;
  std::optional<std::string> temp_dir;
  std::map<std::string, std::string> env;
  std::set<std::string> existing_dirs;
  std::optional<std::string> target_dir;
  std::string expected;
};

TEST(GetTempStoragePathTest, FirstMatchWins) {
  const std::string profile = "C:\\Documents and Settings\\ann";
  const TempCase cases[] = {
      {"temp_dir first", "linux", "/data/tmp", {{"TMP", "/t"}}, {"/tmp"}, "/opt/v", "/data/tmp"},
      {"empty temp_dir is skipped", "linux", "", {{"TMP", "/t"}}, {}, std::nullopt, "/t"},
      {"TMP set but empty", "linux", std::nullopt, {{"TMP", ""}, {"TEMP", "/u"}}, {"/tmp"}, "/opt/v", ""},
      {"TEMP", "windows", std::nullopt, {{"TEMP", "C:\\Temp"}, {"USERPROFILE", profile}}, {}, std::nullopt, "C:\\Temp"},
      {"profile local temp", "windows", std::nullopt, {{"USERPROFILE", profile}},
       {profile + "\\Local Settings", profile + "\\Local Settings\\Temp"}, "C:\\V", profile + "\\Local Settings\\Temp"},
      {"profile local settings", "windows", std::nullopt, {{"USERPROFILE", profile}},
       {profile + "\\Local Settings"}, "C:\\V", profile + "\\Local Settings"},
      {"profile itself", "windows", std::nullopt, {{"USERPROFILE", profile}}, {}, "C:\\V", profile},
      {"profile ending in a separator", "windows", std::nullopt, {{"USERPROFILE", "C:\\Users\\"}},
       {"C:\\Users\\Local Settings"}, std::nullopt, "C:\\Users\\Local Settings"},
      {"USERPROFILE means nothing on Linux", "linux", std::nullopt, {{"USERPROFILE", "/home/ann"}}, {"/tmp"}, std::nullopt, "/tmp"},
      {"/tmp means nothing on Windows", "windows", std::nullopt, {}, {"/tmp"}, "C:\\V", "C:\\V\\temp"},
      {"target temp on Linux", "linux", std::nullopt, {}, {}, "/opt/v", "/opt/v/temp"},
      {"nothing found", "linux", std::nullopt, {}, {}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    Options options;
    options.platform = c.platform;
    options.temp_dir = c.temp_dir;
    options.target_dir = c.target_dir;
    // Each row gets its own sandbox, since a "/tmp" left by an earlier row would change the answer
    // of "target temp on Linux" from "/opt/v/temp" to "/tmp".
    testing::TempDir sandbox;
    platform::Context context = testing::context_with_environment(c.env);
    auto files = std::make_shared<testing::SandboxFileSystem>(sandbox.str());
    for (const auto& dir : c.existing_dirs) std::filesystem::create_directories(files->host_path(dir));
    context.files = files;
    EXPECT_EQ(get_temp_storage_path(options, context), c.expected) << c.name;
  }
}

// No platform is set and no sandbox installed, so this passes where the default platform is Linux
// and the host has a "/tmp".
TEST(GetTempStoragePathTest, LooksAtTheRealTmpOnLinux) {
  Options options;
  EXPECT_EQ(get_temp_storage_path(options, testing::context_with_environment({})), "/tmp");
}

}  // namespace
}  // namespace velmor
