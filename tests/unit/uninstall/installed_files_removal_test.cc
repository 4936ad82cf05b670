#include "engine/uninstall/installed_files_removal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <sstream>

#include "support/temp_dir.h"
#include "support/tree_listing.h"
#include "support/fake_context.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor::testing::list_tree;
using velmor::testing::outside_of;
using velmor::testing::TempDir;

using velmor::testing::set_immutable;

// An installation directory "target" beside a directory "outside" that nothing may touch.
class InstalledFilesRemovalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.write("outside/secret.txt", "secret");
    dir.write("outside/sub/deep.txt", "deep");
    fs::create_directories(dir / "target/lumetra");
    std::string error;
    tree = ContainedTree::open(target(), error);
    ASSERT_NE(tree, nullptr) << error;
  }

  std::string target() const { return (dir / "target").string(); }
  std::string in_target(const std::string& rel) const { return target() + "/" + rel; }

  // Runs a removal of `installed` (lines) keeping `existing`, relative lines below "lumetra".
  bool run(const std::string& installed, const std::string& existing = "",
           std::optional<std::string> deferred = std::nullopt) {
    std::istringstream existing_in(existing), installed_in(installed);
    ExistingFiles kept;
    kept.load(existing_in, *tree, "lumetra");
    InstalledFilesRemoval removal(*tree, UninstallLog{logger}, [this] { ++steps; });
    const bool ok = removal.remove_listed(installed_in, kept, "lumetra", deferred);
    skipped = removal.skipped();
    return ok;
  }

  TempDir dir;
  std::unique_ptr<ContainedTree> tree;
  std::ostringstream console;
  ConsoleLogger logger{false, console, velmor::testing::context_with_environment({})};
  int steps = 0;
  int skipped = 0;
};

TEST_F(InstalledFilesRemovalTest, HostileLinesNeverChangeAnythingOutsideTheInstallation) {
  dir.write("target/lumetra/bin/tool", "t");
  dir.write("target/lumetra/inside_target/kept.txt", "k");
  fs::create_directory_symlink(dir / "outside", dir / "target/lumetra/out");
  fs::create_directory_symlink("/", dir / "target/lumetra/root");
  fs::create_symlink(dir / "outside/secret.txt", dir / "target/lumetra/secret_link");
  fs::create_directory_symlink(dir / "target/lumetra/inside_target", dir / "target/lumetra/alias");
  const auto before = list_tree(dir.path());

  const std::string installed =
      "../../outside/secret.txt\n"                             // climbing out, relative
      "lumetra/../../../outside/sub/deep.txt\n" +              // climbing out further
      (dir / "outside/secret.txt").string() + "\n" +           // absolute elsewhere
      in_target("../outside/sub/deep.txt") + "\n" +            // absolute, climbing out by name
      in_target("lumetra/out/secret.txt") + "\n" +             // through a link to outside
      in_target("lumetra/out/sub") + "\n" +                    // a directory behind that link
      in_target("lumetra/root/etc/hostname") + "\n" +          // through a link to "/"
      in_target("lumetra/alias/kept.txt") + "\n" +             // through a link that stays inside
      "/\n" +                                                  // the root of the system
      target() + "\n" +                                        // the installation itself
      in_target("lumetra/root") + "\n" +                       // the link to "/" itself: removed
      in_target("lumetra/out") + "\n" +                        // the link to outside itself
      in_target("lumetra/secret_link") + "\n" +                // a link to an outside file
      in_target("lumetra/bin/tool") + "\n" +
      // A damaged list: cut at the NUL, the first would climb out, the second would
      // name "kept.txt".
      std::string("..\0x/..\0x/outside/secret.txt\n", 29) +
      std::string("inside_target/kept.txt\0x\n", 25);
  EXPECT_TRUE(run(installed));

  const auto after = list_tree(dir.path());
  EXPECT_EQ(outside_of(after, "target"), outside_of(before, "target"));
  EXPECT_EQ(skipped, 12);
  EXPECT_EQ(after.count("target/lumetra/root"), 0u);
  EXPECT_EQ(after.count("target/lumetra/out"), 0u);
  EXPECT_EQ(after.count("target/lumetra/secret_link"), 0u);
  EXPECT_EQ(after.count("target/lumetra/bin"), 0u);  // emptied, so removed
  EXPECT_EQ(after.at("target/lumetra/inside_target/kept.txt"), "file:k");
  EXPECT_EQ(after.at("target/lumetra/alias"), "link->" + in_target("lumetra/inside_target"));
  EXPECT_TRUE(fs::exists("/etc/hostname") || fs::exists("/etc"));
  EXPECT_NE(console.str().find("Skipping /: it lies outside the installation directory"),
            std::string::npos);
  EXPECT_NE(console.str().find("it is reached through a symbolic link"), std::string::npos);
}

TEST_F(InstalledFilesRemovalTest, KeepsExistingFilesAndRemovesDirectoriesOnlyWhenEmpty) {
  dir.write("target/lumetra/bin/a", "a");
  dir.write("target/lumetra/bin/b", "b");
  dir.write("target/lumetra/share/user.txt", "mine");  // not listed: its directory stays
  dir.write("target/lumetra/config/old.ini", "old");   // existed before the installation
  dir.write("target/lumetra/keep_dir/x", "x");         // a directory that existed before
  const std::string installed = in_target("lumetra/bin") + "\n" +  // listed before its files
                                in_target("lumetra/bin/a") + "\r\n" +
                                "  " + in_target("lumetra/bin/b") + "  \n" +
                                in_target("lumetra/share") + "\n" +
                                "config/old.ini\n" +  // relative, same file as the existing line
                                in_target("lumetra/keep_dir/x") + "\n";
  const std::string existing = in_target("lumetra/config/old.ini") + "\n" +
                               in_target("lumetra/keep_dir") + "\n";
  EXPECT_TRUE(run(installed, existing));

  const auto after = list_tree(dir / "target");
  EXPECT_EQ(after.count("lumetra/bin"), 0u);
  EXPECT_EQ(after.at("lumetra/share/user.txt"), "file:mine");
  EXPECT_EQ(after.at("lumetra/config/old.ini"), "file:old");
  EXPECT_EQ(after.at("lumetra/keep_dir"), "dir");  // emptied, but it was there before
  EXPECT_EQ(after.count("lumetra/keep_dir/x"), 0u);
}

TEST_F(InstalledFilesRemovalTest, ClimbsOutOfEmptiedDirectoriesUpToTheInstallationDirectory) {
  dir.write("target/lumetra/a/b/c/file", "f");
  EXPECT_TRUE(run(in_target("lumetra/a/b/c/file") + "\n"));
  EXPECT_TRUE(fs::is_directory(dir / "target"));  // emptied, but it is the installation
  EXPECT_TRUE(fs::is_empty(dir / "target"));
}

TEST_F(InstalledFilesRemovalTest, ADeepLineOfMissingLevelsClimbsFromWhatIsThere) {
  // A line thousands of levels deep below a directory that is there: the levels
  // that are gone are passed over and the emptied directories above removed.
  dir.write("target/lumetra/a/b/file", "f");
  std::string deep = in_target("lumetra/a/b");
  for (int level = 0; level < 20000; ++level) deep += "/d";
  EXPECT_TRUE(run(in_target("lumetra/a/b/file") + "\n" + deep + "/last\n"));
  EXPECT_TRUE(fs::is_empty(dir / "target"));
  EXPECT_TRUE(fs::exists(dir / "outside/secret.txt"));
}

TEST_F(InstalledFilesRemovalTest, LeavesTheDeferredMarkerForLast) {
  dir.write("target/lumetra/linux/instanceguid.txt", "{guid}");
  dir.write("target/lumetra/linux/other", "o");
  EXPECT_TRUE(run("linux/instanceguid.txt\nlinux/other\n", "",
                  std::string("lumetra/linux/instanceguid.txt")));
  EXPECT_TRUE(fs::exists(dir / "target/lumetra/linux/instanceguid.txt"));
  EXPECT_FALSE(fs::exists(dir / "target/lumetra/linux/other"));
}

TEST_F(InstalledFilesRemovalTest, ARunStoppedHalfWayIsFinishedByTheNextRun) {
  std::string installed;
  for (const char* name : {"x/1", "x/2", "y/z/3", "y/z/4"}) {
    dir.write(std::string("target/lumetra/") + name, name);
    installed += in_target(std::string("lumetra/") + name) + "\n";
  }
  // The first run was killed after removing files, before climbing out of "y/z".
  fs::remove(dir / "target/lumetra/x/1");
  fs::remove(dir / "target/lumetra/y/z/3");
  fs::remove(dir / "target/lumetra/y/z/4");
  EXPECT_TRUE(run(installed));
  EXPECT_TRUE(fs::is_empty(dir / "target"));
  // And once more, with everything gone already.
  EXPECT_TRUE(run(installed));
  EXPECT_TRUE(fs::is_empty(dir / "target"));
}

TEST_F(InstalledFilesRemovalTest, StopsAtTheFirstFileThatCannotBeRemoved) {
  dir.write("target/lumetra/locked/f", "f");
  dir.write("target/lumetra/later", "l");
  if (!set_immutable(dir / "target/lumetra/locked", true)) GTEST_SKIP() << "no immutable flag here";
  const bool ok = run(in_target("lumetra/locked/f") + "\n" + in_target("lumetra/later") + "\n");
  set_immutable(dir / "target/lumetra/locked", false);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(fs::exists(dir / "target/lumetra/later"));
  EXPECT_NE(console.str().find("Failed to remove file : " + in_target("lumetra/locked/f")),
            std::string::npos);
}

TEST_F(InstalledFilesRemovalTest, StepsTheDialogEvery101Lines) {
  std::string installed;
  for (int i = 0; i < 303; ++i) installed += "missing_" + std::to_string(i) + "\n";
  EXPECT_TRUE(run(installed));
  EXPECT_EQ(steps, 3);
}

TEST_F(InstalledFilesRemovalTest, RemoveFileTakesATreeAndClimbs) {
  dir.write("target/lumetra/common/devinfo/fam/a.db", "a");
  dir.write("target/lumetra/common/devinfo/fam/sub/b.db", "b");
  fs::permissions(dir / "target/lumetra/common/devinfo/fam/sub", fs::perms::owner_read | fs::perms::owner_exec);
  InstalledFilesRemoval removal(*tree, UninstallLog{logger});
  EXPECT_TRUE(removal.remove_file(in_target("lumetra/common/devinfo/fam")));
  EXPECT_TRUE(fs::is_empty(dir / "target"));
  // Outside and behind links: skipped, no failure.
  EXPECT_TRUE(removal.remove_file(in_target("../outside")));
  EXPECT_TRUE(removal.remove_file("../outside"));
  EXPECT_TRUE(fs::exists(dir / "outside/secret.txt"));
}

}  // namespace
}  // namespace velmor
