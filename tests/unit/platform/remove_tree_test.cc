/*
 * Checks the remove function on real trees in a temporary directory: it deletes a file, a link or
 * a whole tree and returns 0 or an errno value. The tests take away permissions, add links or pin
 * a file, then look at what is left on disk.
 */
#include "engine/platform/remove_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor::testing::TempDir;

// Follows links, so it gives the mode of the target. The mask keeps the permission, set-id and
// sticky bits and drops the file type.
mode_t mode_of(const fs::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

using velmor::testing::set_immutable;

TEST(RemoveTest, RemovesATreeWithReadOnlyFilesAndDirectories) {
  TempDir dir;
  const fs::path tree = dir / "tree";
  const auto read_only = dir.write("tree/read_only.txt", "x");
  dir.write("tree/locked/inner.txt", "y");
  dir.write("tree/locked/deeper/z.txt", "z");
  chmod(read_only.c_str(), 0444);
  chmod((tree / "locked/inner.txt").c_str(), 0444);
  // Deleting an entry needs write permission on its directory, which 0500 denies to anyone but
  // root, so remove has to change the mode before it can empty the directory.
  chmod((tree / "locked/deeper").c_str(), 0500);
  chmod((tree / "locked").c_str(), 0500);

  EXPECT_EQ(remove(tree.string()), 0);
  // symlink_status does not follow links, so a dangling link left behind would still count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
}

TEST(RemoveTest, RemovesASingleReadOnlyFile) {
  TempDir dir;
  const auto file = dir.write("f", "x");
  chmod(file.c_str(), 0400);
  EXPECT_EQ(remove(file.string()), 0);
  EXPECT_FALSE(fs::exists(file));
}

TEST(RemoveTest, AMissingPathIsASuccess) {
  TempDir dir;
  EXPECT_EQ(remove((dir / "missing").string()), 0);
  // Here the parent is missing as well, which must also count as already removed.
  EXPECT_EQ(remove((dir / "missing/below").string()), 0);
}

TEST(RemoveTest, LinksAreRemovedWithoutTouchingTheirTargets) {
  TempDir dir;
  const auto outside_file = dir.write("outside/keep.txt", "keep");
  chmod(outside_file.c_str(), 0444);
  const auto target_file = dir.write("target.txt", "t");
  chmod(target_file.c_str(), 0444);
  dir.write("tree/plain.txt", "p");
  fs::create_directory_symlink(dir / "outside", dir / "tree/link_to_dir");
  fs::create_symlink(target_file, dir / "tree/link_to_file");
  // A check that follows links would take this one for missing and leave it, and the tree could
  // then not be removed.
  fs::create_symlink(dir / "nowhere", dir / "tree/dangling");

  EXPECT_EQ(remove((dir / "tree").string()), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "tree")));
  EXPECT_EQ(testing::read_file(outside_file), "keep");
  // Unchanged modes show that no chmod went through a link.
  EXPECT_EQ(mode_of(outside_file), 0444u);
  EXPECT_EQ(mode_of(target_file), 0444u);

  // A link to a directory given directly is removed itself, not emptied.
  fs::create_directory_symlink(dir / "outside", dir / "top_link");
  EXPECT_EQ(remove((dir / "top_link").string()), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "top_link")));
  EXPECT_TRUE(fs::exists(outside_file));
}

TEST(RemoveTest, GoesOnPastAFailureAndReportsTheLastOne) {
  TempDir dir;
  dir.write("tree/a.txt", "a");
  const auto stuck = dir.write("tree/b/stuck.txt", "b");
  dir.write("tree/b/c.txt", "c");
  dir.write("tree/d/e.txt", "e");
  // The immutable flag stops even root from deleting the file. Setting it needs privileges and
  // support by the file system, hence the skip.
  if (!set_immutable(stuck, true)) GTEST_SKIP() << "cannot make a file immutable here";

  const int status = remove((dir / "tree").string());
  // Cleared before the checks, so that the file can be deleted afterwards whatever they find.
  set_immutable(stuck, false);

  // The stuck file keeps its directories; everything else is gone, and the last
  // failure is the removal of the non-empty top directory.
  EXPECT_EQ(status, ENOTEMPTY);
  EXPECT_TRUE(fs::exists(stuck));
  EXPECT_FALSE(fs::exists(dir / "tree/a.txt"));
  EXPECT_FALSE(fs::exists(dir / "tree/b/c.txt"));
  EXPECT_FALSE(fs::exists(dir / "tree/d"));
}

}  // namespace
}  // namespace velmor
