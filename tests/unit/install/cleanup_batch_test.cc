#include "engine/install/cleanup_batch.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/platform/file_system.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using velmor::testing::TempDir;

TEST(CleanupBatch, PathsAreQuotedSoThatNoNameExpandsOrBreaksOut) {
  EXPECT_EQ(batch_quoted("C:\\Velmor\\installer"), "\"C:\\Velmor\\installer\"");
  // "%TEMP%" in a directory name must not become another directory.
  EXPECT_EQ(batch_quoted("C:\\a%TEMP%b"), "\"C:\\a%%TEMP%%b\"");
  EXPECT_EQ(batch_quoted("C:\\a\" & del C:\\x"), std::nullopt);
  EXPECT_EQ(batch_quoted("C:\\a\r\ndel x"), std::nullopt);
}

TEST(CleanupBatch, DirectoryComesFromTmpThenTempThenTheFallback) {
  auto env = [](std::map<std::string, std::string> vars) -> Environment {
    return [vars](const std::string& name) -> std::optional<std::string> {
      auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
  };
  EXPECT_EQ(batch_file_dir(env({{"TMP", "C:\\t1"}, {"TEMP", "C:\\t2"}}), "C:\\p"), "C:\\t1");
  EXPECT_EQ(batch_file_dir(env({{"TMP", ""}, {"TEMP", "C:\\t2"}}), "C:\\p"), "C:\\t2");
  EXPECT_EQ(batch_file_dir(env({}), "C:\\p"), "C:\\p");
}

TEST(CleanupBatch, WrittenNewWithItsLastLineUnterminatedAndNeverOverAnExistingEntry) {
  TempDir root;
  const platform::SimulatedWindowsFileSystem files(root.str() + "/drives");
  const std::string batch = "C:\\Temp\\uninstall.bat";
  const std::filesystem::path on_disk = files.host_path(batch);
  std::filesystem::create_directories(on_disk.parent_path());
  const auto lines = self_deleting_batch_lines({"rmdir /s /q \"C:\\x\""}, "\"" + batch + "\"");
  ASSERT_EQ(write_batch_file(files, batch, lines), "");
  EXPECT_EQ(velmor::testing::read_file(on_disk),
            "@echo off\r\nping -n 30 127.0.0.1>nul\r\nrmdir /s /q \"C:\\x\"\r\ndel \"" + batch + "\"");

  // A second writer is refused.
  EXPECT_NE(write_batch_file(files, batch, lines), "");
}

TEST(CleanupBatch, NeverWrittenThroughALinkPlantedAtItsName) {
  TempDir root;
  const platform::SimulatedWindowsFileSystem files(root.str() + "/drives");
  const std::string batch = root.str() + "\\uninstall.bat";
  const auto lines = self_deleting_batch_lines({"rmdir /s /q \"C:\\x\""}, "\"" + batch + "\"");
  std::filesystem::create_symlink(root / "victim", root / "uninstall.bat");
  EXPECT_NE(write_batch_file(files, batch, lines), "");
  EXPECT_FALSE(std::filesystem::exists(root / "victim"));
}

}  // namespace
}  // namespace velmor
