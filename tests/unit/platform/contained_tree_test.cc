/*
 * Exercises ContainedTree, which opens one root directory and then acts on paths relative to it.
 * resolve turns a written path, absolute or relative to a base, into such a relative path or
 * refuses it with nullopt; kind, list and the removal calls take that form, with the empty string
 * meaning the root. Each test builds a tree in a TempDir, acts through the object and compares
 * with what std::filesystem sees. Links below the root may be reported or removed themselves, but
 * not passed through.
 */
#include "engine/platform/contained_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor::testing::TempDir;

TEST(ContainedTreeTest, ResolvesOnlyPathsInsideTheRoot) {
  TempDir dir;
  fs::create_directories(dir / "real/target");
  // The root is opened through a link, so one directory has two absolute spellings, and resolve
  // must accept both root and real as its prefix.
  fs::create_directory_symlink(dir / "real/target", dir / "alias");
  std::string error;
  const auto tree = ContainedTree::open((dir / "alias").string(), error);
  ASSERT_NE(tree, nullptr) << error;
  const std::string root = (dir / "alias").string();
  const std::string real = (dir / "real/target").string();

  // base is relative to the root and is set where path is not absolute; expected is nullopt where
  // resolve must refuse.
  struct Case {
    std::string path;
    std::string base;
    std::optional<std::string> expected;
  };
  // Dots are worked out within the root: from lumetra, ../common/a gives common/a, while
  // ../../outside goes one level above the root and is refused. The strings with a NUL take an
  // explicit length (20 and 11 characters) because a plain literal would end at the first NUL and
  // the case would test something shorter.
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

  // A link earlier in the path gives through_link wherever it leads, while a link as the last name
  // is reported as link. A regular file used as a directory counts as missing.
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
  // symlink_status looks at the link itself; a plain exists would follow it and answer for the
  // target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "target/out")));
  EXPECT_TRUE(fs::exists(dir / "outside/secret"));
}

TEST(ContainedTreeTest, TheRootIsNeverRemoved) {
  TempDir dir;
  fs::create_directories(dir / "target");
  std::string error;
  const auto tree = ContainedTree::open((dir / "target").string(), error);
  ASSERT_NE(tree, nullptr) << error;
  // The empty path names the root. remove_dir_if_empty answers not_empty although this root is
  // empty, and the other two calls fail with EINVAL.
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
  // A handle to a/b kept from this call past the removal below would refer to the deleted
  // directory and miss the new file two.
  EXPECT_EQ(tree->remove_file("a/b/one"), 0);
  EXPECT_EQ(tree->remove_dir_if_empty("a/b"), DirRemoval::removed);
  // The same names again, now a new directory: reached afresh, not through the old one.
  dir.write("target/a/b/two", "2");
  EXPECT_EQ(tree->kind("a/b/two"), EntryKind::file);
  EXPECT_EQ(tree->remove_file("a/b/two"), 0);
  EXPECT_FALSE(fs::exists(dir / "target/a/b/two"));
}

TEST(ContainedTreeTest, RemovesEmptiedDirectoriesUpwardPassingOverMissingLevels) {
  // make builds the tree with r as its root; climb is where the upward removal starts and need not
  // exist.
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> make;
    std::string climb;
    std::vector<std::string> kept;  // paths that stay (relative to the root)
    std::vector<std::string> gone;
  };
  // With only a/b present, climbing from a/b/c/d/e/f skips the four missing levels f, e, d and c,
  // then removes b and a. With a file in a, climbing from a/b/c removes c and b and stops at a.
  const Case cases[] = {
      {"empty directories up to the root, which stays", [](const TempDir& d) { fs::create_directories(d / "r/a/b/c"); },
       "a/b/c", {""}, {"a"}},
      {"levels already gone are passed over", [](const TempDir& d) { fs::create_directories(d / "r/a/b"); },
       "a/b/c/d/e/f", {""}, {"a"}},
      {"a directory that is not empty ends the climb",
       [](const TempDir& d) {
         fs::create_directories(d / "r/a/b/c");
         std::ofstream(d / "r/a/file") << "x";
       },
       "a/b/c", {"a/file"}, {"a/b"}},
      {"a directory kept by the caller ends the climb", [](const TempDir& d) { fs::create_directories(d / "r/keep/b/c"); },
       "keep/b/c", {"keep"}, {"keep/b"}},
      {"a link on the way: nothing is removed",
       [](const TempDir& d) {
         fs::create_directories(d / "r/a");
         fs::create_directories(d / "elsewhere/b/c");
         fs::create_directory_symlink(d / "elsewhere", d / "r/a/link");
       },
       "a/link/b/c", {"a/link"}, {}},
      {"a file on the way: nothing is removed",
       [](const TempDir& d) {
         fs::create_directories(d / "r/a");
         std::ofstream(d / "r/a/f") << "x";
       },
       "a/f/b", {"a/f"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    std::string error;
    const auto tree = ContainedTree::open((dir / "r").string(), error);
    ASSERT_NE(tree, nullptr) << error;
    const auto keep = [](std::string_view rel) { return rel == "keep"; };
    // The result is 0 also where a link, a file or a kept directory stops the climb: ending early
    // is not an error.
    EXPECT_EQ(tree->remove_empty_dirs_upward(c.climb, keep), 0);
    for (const std::string& rel : c.kept) EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "r" / rel))) << rel;
    for (const std::string& rel : c.gone) EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "r" / rel))) << rel;
    // What a link on the way leads to is never touched.
    EXPECT_EQ(fs::exists(dir / "elsewhere/b/c"), fs::exists(dir / "elsewhere"));
  }
}

TEST(ContainedTreeTest, OpeningAMissingRootFails) {
  TempDir dir;
  std::string error;
  EXPECT_EQ(ContainedTree::open((dir / "none").string(), error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace velmor
