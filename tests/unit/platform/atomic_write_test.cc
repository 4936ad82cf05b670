/*
 * Runs write_file_atomically on real files in a fresh temporary directory per test and looks at
 * what is left on disk. A success has to replace the whole destination, a failure has to return
 * false with the reason in error, and no helper file may stay next to the destination. The mode of
 * a new file and a link at the destination are checked the same way, through the file system.
 */
#include "engine/platform/atomic_write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Counts direct children only, links and directories included; a temporary file left beside the
// destination would raise the count.
size_t entries(const fs::path& dir) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

TEST(AtomicWrite, CreatesAndReplacesAFileLeavingNothingElseBehind) {
  testing::TempDir dir;
  const auto path = dir / "record.ini";
  std::string error;
  ASSERT_TRUE(write_file_atomically(path.string(), "first\n", error)) << error;
  EXPECT_EQ(testing::read_file(path), "first\n");
  // 300 KiB is no multiple of the chunk size: four full chunks make 256 KiB, and a fifth call
  // reports after the last 44 KiB. The callback gets the running total, so its last value equals
  // the size.
  const std::string big(300 * 1024, 'x');
  size_t calls = 0, last = 0;
  ASSERT_TRUE(write_file_atomically(path.string(), big, error, [&](size_t written) {
    ++calls;
    last = written;
  })) << error;
  EXPECT_EQ(testing::read_file(path), big);
  EXPECT_EQ(calls, 5u);  // 64 KiB chunks
  EXPECT_EQ(last, big.size());
  EXPECT_EQ(entries(dir.path()), 1u);
  EXPECT_TRUE(error.empty());
}

TEST(AtomicWrite, NewFileHasMode0644UnderTheUsualMask) {
  testing::TempDir dir;
  const mode_t old_mask = umask(022);
  std::string error;
  const bool ok = write_file_atomically((dir / "f").string(), "x", error);
  // The mask belongs to the whole process, so it is put back before ASSERT_TRUE, which leaves the
  // test on failure.
  umask(old_mask);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(fs::status(dir / "f").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST(AtomicWrite, LinkAtTheDestinationIsReplacedNotFollowed) {
  testing::TempDir dir;
  const auto elsewhere = dir.write("elsewhere.txt", "not yours\n");
  fs::create_symlink(elsewhere, dir / "record.ini");
  std::string error;
  ASSERT_TRUE(write_file_atomically((dir / "record.ini").string(), "record\n", error)) << error;
  EXPECT_FALSE(fs::is_symlink(dir / "record.ini"));
  EXPECT_EQ(testing::read_file(dir / "record.ini"), "record\n");
  EXPECT_EQ(testing::read_file(elsewhere), "not yours\n");
}

TEST(AtomicWrite, MissingDirectoryFailsWithTheReason) {
  testing::TempDir dir;
  const auto path = dir / "absent" / "record.ini";
  std::string error;
  EXPECT_FALSE(write_file_atomically(path.string(), "x", error));
  EXPECT_THAT(error, HasSubstr(path.string()));
  EXPECT_THAT(error, HasSubstr("No such file or directory"));
}

TEST(AtomicWrite, DestinationThatIsADirectoryIsLeftAlone) {
  testing::TempDir dir;
  // The child keeps the directory non-empty, so neither a rename nor an rmdir could clear the
  // name.
  fs::create_directories(dir / "record.ini" / "inside");
  std::string error;
  EXPECT_FALSE(write_file_atomically((dir / "record.ini").string(), "x", error));
  EXPECT_THAT(error, HasSubstr("cannot replace"));
  EXPECT_TRUE(fs::is_directory(dir / "record.ini" / "inside"));
  EXPECT_EQ(entries(dir.path()), 1u) << "the new file is removed";
}

}  // namespace
}  // namespace velmor
