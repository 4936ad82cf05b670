/*
 * Tests remove_own_leftovers, which deletes from one directory the regular files that the user
 * owns and whose names the given predicate accepts, and returns the names removed; process_exists
 * is tested beside it.
 */
#include "engine/platform/leftover_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;
using testing::read_file;
using testing::TempDir;

bool starts_with_junk(const std::string& name) { return name.rfind("junk", 0) == 0; }

TEST(RemoveOwnLeftoversTest, RemovesOnlyTheUsersOwnRegularFilesOfThoseNames) {
  TempDir outside;
  const auto victim = outside.write("victim", "precious");
  TempDir dir;
  dir.write("junk.1", "x");
  dir.write("keep.1", "x");
  fs::create_symlink(victim, dir / "junk.link");
  fs::create_directory(dir / "junk.dir");
  dir.write("junk.dir/inner", "x");
  // Only root can give a file to another owner, so the foreign file is made and checked just in
  // that case.
  const bool root = ::geteuid() == 0;
  if (root) {
    dir.write("junk.foreign", "x");
    ASSERT_EQ(::chown((dir / "junk.foreign").c_str(), 65534, 65534), 0);
  }
  EXPECT_THAT(remove_own_leftovers(dir.str(), starts_with_junk), UnorderedElementsAre("junk.1"));
  EXPECT_FALSE(fs::exists(dir / "junk.1"));
  // exists follows links, so junk.link passes only if both the link and its victim are still
  // there.
  for (const char* kept : {"keep.1", "junk.link", "junk.dir/inner"}) EXPECT_TRUE(fs::exists(dir / kept)) << kept;
  if (root) EXPECT_TRUE(fs::exists(dir / "junk.foreign"));
  EXPECT_EQ(read_file(victim), "precious");
}

TEST(RemoveOwnLeftoversTest, ADirectoryThatIsALinkIsNotEntered) {
  TempDir dir;
  fs::create_directory(dir / "real");
  dir.write("real/junk.1", "x");
  fs::create_directory_symlink(dir / "real", dir / "link");
  EXPECT_TRUE(remove_own_leftovers((dir / "link").string(), starts_with_junk).empty());
  EXPECT_TRUE(remove_own_leftovers((dir / "missing").string(), starts_with_junk).empty());
  EXPECT_TRUE(fs::exists(dir / "real/junk.1"));
}

TEST(ProcessExistsTest, TellsARunningProcessFromAnEndedOne) {
  EXPECT_TRUE(process_exists(::getpid()));
  // Process 1 usually belongs to root, so not being allowed to signal it must still count as
  // existing.
  EXPECT_TRUE(process_exists(1));
  // For kill, 0 means the caller's process group and -1 every process it may signal, so passed on
  // as they are, both would seem to exist.
  EXPECT_FALSE(process_exists(0));
  EXPECT_FALSE(process_exists(-1));
}

}  // namespace
}  // namespace velmor::platform
