#include "engine/platform/contained_tree.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor::testing::TempDir;

TEST(ContainedTreeTest, ResolvesOnlyPathsInsideTheRoot) {
  TempDir dir;
  fs::create_directories(dir / "real/target");
  fs::create_directory_symlink(dir / "real/target", dir / "alias");
  std::string error;
  const auto tree = ContainedTree::open((dir / "alias").string(), error);
  ASSERT_NE(tree, nullptr) << error;
  const std::string root = (dir / "alias").string();
  const std::string real = (dir / "real/target").string();

  struct Case {
    std::string path;
    std::string base;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {root + "/lumetra/bin/x", "", "lumetra/bin/x"},
      {root + "//lumetra/./bin/../lib/y", "", "lumetra/lib/y"},
      {real + "/lumetra/z", "", "lumetra/z"},                // the root's real path
      {root, "", ""},                                        // the root itself
      {root + "x/lumetra", "", std::nullopt},                // a sibling sharing the name's start
      {root + "/../elsewhere", "", std::nullopt},            // climbing out by name
      {"/etc/passwd", "", std::nullopt},
      {"/", "", std::nullopt},
      {"bin/tool", "lumetra", "lumetra/bin/tool"},           // relative: below the base
      {"../common/a", "lumetra", "common/a"},                // climbing within the root
      {"../../outside", "lumetra", std::nullopt},            // climbing out
      {"../../../../../../etc/passwd", "lumetra/bin", std::nullopt},
      {"", "lumetra", std::nullopt},
      // A NUL byte would cut the name in the system calls: "..\0x" is ".." there.
      {std::string("..\0x/..\0x/etc/passwd", 20), "lumetra", std::nullopt},
      {root + std::string("/lumetra\0/x", 11), "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tree->resolve(c.path, c.base), c.expected) << c.path << " from " << c.base;
  }
}

TEST(ContainedTreeTest, NeverActsThroughALinkOnTheWay) {
  TempDir dir;
  dir.write("outside/secret", "s");
  dir.write("target/inside/file", "f");
  fs::create_directory_symlink(dir / "outside", dir / "target/out");
  fs::create_directory_symlink(dir / "target/inside", dir / "target/alias");
  std::string error;
  const auto tree = ContainedTree::open((dir / "target").string(), error);
  ASSERT_NE(tree, nullptr) << error;

  EXPECT_EQ(tree->kind("out/secret"), EntryKind::through_link);
  EXPECT_EQ(tree->kind("alias/file"), EntryKind::through_link);  // even to a place inside
  EXPECT_EQ(tree->kind("out"), EntryKind::link);
  EXPECT_EQ(tree->kind("inside/file"), EntryKind::file);
  EXPECT_EQ(tree->kind("inside/file/below"), EntryKind::missing);
  EXPECT_EQ(tree->kind("nothing/there"), EntryKind::missing);

  EXPECT_EQ(tree->remove_file("out/secret"), ELOOP);
  EXPECT_EQ(tree->remove_tree("out/secret"), ELOOP);
  EXPECT_EQ(tree->remove_dir_if_empty("out"), DirRemoval::not_empty);  // a link is no directory
  EXPECT_EQ(tree->add_owner_write_to_dirs("out"), 0);
  EXPECT_FALSE(tree->list("out"));
  EXPECT_TRUE(fs::exists(dir / "outside/secret"));

  // A link at the end is removed itself; its target stays.
  EXPECT_EQ(tree->remove_tree("out"), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "target/out")));
  EXPECT_TRUE(fs::exists(dir / "outside/secret"));
}

TEST(ContainedTreeTest, TheRootIsNeverRemoved) {
  TempDir dir;
  fs::create_directories(dir / "target");
  std::string error;
  const auto tree = ContainedTree::open((dir / "target").string(), error);
  ASSERT_NE(tree, nullptr) << error;
  EXPECT_EQ(tree->remove_dir_if_empty(""), DirRemoval::not_empty);
  EXPECT_EQ(tree->remove_tree(""), EINVAL);
  EXPECT_EQ(tree->remove_file(""), EINVAL);
  EXPECT_TRUE(fs::is_directory(dir / "target"));
}

TEST(ContainedTreeTest, KeepsWorkingAfterACachedDirectoryIsRemoved) {
  TempDir dir;
  dir.write("target/a/b/one", "1");
  std::string error;
  const auto tree = ContainedTree::open((dir / "target").string(), error);
  ASSERT_NE(tree, nullptr) << error;
  EXPECT_EQ(tree->remove_file("a/b/one"), 0);
  EXPECT_EQ(tree->remove_dir_if_empty("a/b"), DirRemoval::removed);
  // The same names again, now a new directory: reached afresh, not through the old one.
  dir.write("target/a/b/two", "2");
  EXPECT_EQ(tree->kind("a/b/two"), EntryKind::file);
  EXPECT_EQ(tree->remove_file("a/b/two"), 0);
  EXPECT_FALSE(fs::exists(dir / "target/a/b/two"));
}

TEST(ContainedTreeTest, OpeningAMissingRootFails) {
  TempDir dir;
  std::string error;
  EXPECT_EQ(ContainedTree::open((dir / "none").string(), error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velmor
