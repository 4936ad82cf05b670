/*
 * Tests two checks on a path that may not exist yet: can_write_or_create_directory tells whether a
 * directory there could be written or made, and file_in_the_way names the file that blocks it, if
 * there is one. Both must cope with several missing levels below what exists. The first must also
 * undo whatever it creates while finding out.
 */
#include "engine/platform/directory_probe.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/as_other_user.h"
#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

TEST(DirectoryProbeTest, ProvesWithoutLeavingAnythingBehind) {
  TempDir dir;
  fs::create_directories(dir / "existing");
  dir.write("file", "x");
  fs::create_symlink(dir / "gone", dir / "dangling");

  EXPECT_TRUE(can_write_or_create_directory((dir / "existing").string()));
  // Three levels are missing here; whatever is made to prove the answer has to go again, up to and
  // including new.
  EXPECT_TRUE(can_write_or_create_directory((dir / "new/deeper/still").string()));
  EXPECT_FALSE(fs::exists(dir / "new")) << "the proof leaves no directory behind";
  EXPECT_FALSE(can_write_or_create_directory((dir / "file").string()));
  EXPECT_FALSE(can_write_or_create_directory((dir / "file/below").string()));
  EXPECT_FALSE(can_write_or_create_directory((dir / "dangling").string()));
  EXPECT_FALSE(fs::exists(dir / "gone"));
}

TEST(DirectoryProbeTest, FindsTheFileThatStandsWhereADirectoryWouldBe) {
  TempDir dir;
  fs::create_directories(dir / "existing");
  dir.write("file", "x");
  fs::create_symlink(dir / "file", dir / "link_to_file");
  fs::create_symlink(dir / "gone", dir / "dangling");
  const std::string file = (dir / "file").string();

  EXPECT_EQ(file_in_the_way(file), file);
  EXPECT_EQ(file_in_the_way(file + "/below/deeper"), file);
  // The answer is the path as the caller wrote it, up to the link, not the file the link leads to.
  EXPECT_EQ(file_in_the_way((dir / "link_to_file/below").string()), (dir / "link_to_file").string());
  EXPECT_EQ(file_in_the_way((dir / "existing").string()), std::nullopt);
  EXPECT_EQ(file_in_the_way((dir / "existing/new/deeper").string()), std::nullopt);
  // A link that leads nowhere is no file in the way: it is nothing.
  EXPECT_EQ(file_in_the_way((dir / "dangling/below").string()), std::nullopt);
}

TEST(DirectoryProbeTest, ADirectoryWithoutWriteRightsFails) {
  TempDir dir;
  fs::create_directories(dir / "locked");
  // The temporary directory is opened to all so that the other user can reach locked; then only
  // the mode of locked itself, read and search but no write, can cause the refusal.
  fs::permissions(dir.path(), fs::perms::all);
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                      fs::perms::others_exec);
  const std::string locked = (dir / "locked").string();
  // Root passes permission checks regardless of these mode bits, so the probe has to run as an
  // ordinary user.
  EXPECT_FALSE(testing::run_without_root([&] { return can_write_or_create_directory(locked); }));
  EXPECT_FALSE(testing::run_without_root([&] { return can_write_or_create_directory(locked + "/sub"); }));
  EXPECT_TRUE(fs::is_empty(dir / "locked"));
  fs::permissions(dir / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace velmor::platform
