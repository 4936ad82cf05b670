/*
 * Tests walk_tree, which hands a visitor the entries it finds below a root, with a kind, a path,
 * the file's facts and an error number. A problem with one entry goes to the visitor and the walk
 * carries on, while a missing root makes walk_tree return false and set error. Most tests go
 * through walk, which sorts the entries into a Seen so that expectations can compare short
 * relative texts.
 */
#include "engine/platform/file_tree.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "support/as_other_user.h"
#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;
using velmor::testing::TempDir;

// What a walk reported, as "kind path" texts relative to the root.
struct Seen {
  std::vector<std::string> files, links_to_dirs, problems;
};

// also runs after the entry has been recorded, so a test can change the tree in the middle of a
// walk without losing the entry in hand.
Seen walk(const std::string& root, const std::function<void(const TreeEntry&)>& also = nullptr) {
  Seen seen;
  int error = 0;
  EXPECT_TRUE(walk_tree(root, [&](const TreeEntry& e) {
    // Cutting off the root's length leaves the slash: /tmp/x/a/one under the root /tmp/x/a becomes
    // /one.
    const std::string rel = e.path->substr(root.size());
    switch (e.kind) {
      case TreeEntryKind::file: seen.files.push_back(rel); break;
      case TreeEntryKind::link_to_directory: seen.links_to_dirs.push_back(rel); break;
      default: seen.problems.push_back(rel + " " + std::to_string(e.error_number)); break;
    }
    if (also) also(e);
    return true;
  }, error));
  return seen;
}

TEST(WalkTree, ListsFilesTopDownWithoutFollowingDirectoryLinks) {
  TempDir t;
  t.write("top.txt", "1");
  t.write("a/one", "22");
  t.write("a/deep/two", "333");
  t.write("outside/secret", "x");
  // Relative link targets start at the link's own directory: a/link_out leads to outside, and
  // a/deep/loop leads back to a, so a walk that followed it would go round in circles.
  fs::create_directory_symlink("../outside", t / "a/link_out");
  fs::create_directory_symlink("..", t / "a/deep/loop");
  fs::create_symlink("../top.txt", t / "a/link_file");
  fs::create_symlink("missing", t / "a/dangling");

  const std::string root = (t / "a").string();
  const Seen seen = walk(root);
  // A link to a file counts as a file; links to directories are reported, never entered.
  EXPECT_THAT(seen.files, UnorderedElementsAre("/one", "/link_file", "/deep/two"));
  EXPECT_THAT(seen.links_to_dirs, UnorderedElementsAre("/link_out", "/deep/loop"));
  EXPECT_THAT(seen.problems, ElementsAre("/dangling " + std::to_string(ENOENT)));
  // The files of a directory come before those of its subdirectories.
  EXPECT_EQ(seen.files.back(), "/deep/two");
}

TEST(WalkTree, FactsOfAFileAndOfALinkAreThoseOfTheFile) {
  TempDir t;
  t.write("d/f", std::string(1234, 'x'));
  // The link's own size would be 1, the length of its target text f, so 0640 and 1234 for both
  // entries show that the facts come from the file behind it.
  fs::permissions(t / "d/f", fs::perms(0640));
  fs::create_symlink("f", t / "d/l");
  std::vector<FileFacts> facts;
  int error = 0;
  walk_tree((t / "d").string(), [&](const TreeEntry& e) {
    facts.push_back(e.facts);
    return true;
  }, error);
  ASSERT_EQ(facts.size(), 2u);
  for (const auto& f : facts) {
    EXPECT_EQ(f.mode, 0640u);
    EXPECT_EQ(f.size, 1234u);
    EXPECT_GT(f.mtime, 0);
  }
}

TEST(WalkTree, RootThatIsALinkIsFollowedAndAMissingRootIsReported) {
  TempDir t;
  t.write("real/f", "x");
  fs::create_directory_symlink(t / "real", t / "link");
  // A directory link is entered when it is the root itself, unlike one met further down.
  const std::string root = (t / "link").string();
  EXPECT_THAT(walk(root).files, ElementsAre("/f"));

  int error = 0;
  EXPECT_FALSE(walk_tree((t / "missing").string(), [](const TreeEntry&) { return true; }, error));
  EXPECT_EQ(error, ENOENT);
}

TEST(WalkTree, EntriesThatVanishDuringTheWalkAreReportedAndSkipped) {
  TempDir t;
  for (int i = 0; i < 50; ++i) t.write("d/f" + std::to_string(i), "x");
  t.write("d/sub/inner", "x");
  const std::string root = (t / "d").string();
  // The first file seen removes everything else: files already read from the directory
  // but not yet examined, and the subdirectory not yet entered, are gone.
  bool removed = false;
  const Seen seen = walk(root, [&](const TreeEntry& e) {
    if (removed || e.kind != TreeEntryKind::file) return;
    removed = true;
    for (const auto& entry : fs::directory_iterator(root))
      if (entry.path() != *e.path) fs::remove_all(entry.path());
  });
  EXPECT_EQ(seen.files.size(), 1u);
  // The blank in front of the number keeps it from matching the end of a longer one.
  for (const auto& p : seen.problems) EXPECT_THAT(p, ::testing::EndsWith(" " + std::to_string(ENOENT)));
  EXPECT_FALSE(seen.problems.empty());
}

TEST(WalkTree, UnreadableEntriesAreReportedAndTheWalkGoesOn) {
  TempDir t;
  t.write("d/ok", "x");
  t.write("d/locked/hidden", "x");
  t.write("d/nosearch/listed", "x");
  fs::permissions(t.path(), fs::perms(0755));
  fs::permissions(t / "d", fs::perms(0755));
  fs::permissions(t / "d/locked", fs::perms(0));          // cannot be read at all
  // Read permission without search lets the names be listed, but examining an entry fails with
  // EACCES; locked already fails when it is to be read.
  fs::permissions(t / "d/nosearch", fs::perms(0444));     // names readable, entries not
  const std::string root = (t / "d").string();
  // Root is not held back by these modes, so the walk runs without it. The problems are searched
  // rather than compared as a list, because directory order is not fixed.
  EXPECT_TRUE(velmor::testing::run_without_root([&] {
    const Seen seen = walk(root);
    return seen.files == std::vector<std::string>{"/ok"} &&
           std::find(seen.problems.begin(), seen.problems.end(),
                     "/locked " + std::to_string(EACCES)) != seen.problems.end() &&
           std::find(seen.problems.begin(), seen.problems.end(),
                     "/nosearch/listed " + std::to_string(EACCES)) != seen.problems.end();
  }));
}

}  // namespace
}  // namespace velmor::platform
