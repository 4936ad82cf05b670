/*
 * Tests LogFile, which appends to a log and reports trouble through return values. open gives back
 * either a file or an error text; write, sync and close return a status, so a failing log need not
 * stop the program.
 */
#include "engine/platform/log_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;

TEST(LogFile, AppendsToWhatIsAlreadyThere) {
  TempDir dir;
  auto path = dir.write("installer.log", "written by lumetra_dl\n");
  auto opened = LogFile::open(path.string());
  ASSERT_TRUE(opened.file) << opened.error;
  EXPECT_TRUE(opened.file->write("line\n").ok());
  EXPECT_TRUE(opened.file->sync().ok());
  EXPECT_EQ(testing::read_file(path), "written by lumetra_dl\nline\n");
}

TEST(LogFile, OpeningInAMissingDirectoryNamesTheFile) {
  TempDir dir;
  auto path = (dir / "missing" / "installer.log").string();
  auto opened = LogFile::open(path);
  EXPECT_FALSE(opened.file);
  EXPECT_THAT(opened.error, HasSubstr(path));
  EXPECT_THAT(opened.error, HasSubstr("No such file or directory"));
}

// A link planted at the log's name would make the run append to the file it
// points at (a root-owned file, when the installer runs as root).
TEST(LogFile, ALinkAtTheNameIsRefusedNotFollowed) {
  TempDir dir;
  const auto victim = dir.write("victim", "precious\n");
  std::filesystem::create_symlink(victim, dir / "installer.log");
  // Opening with creation through this link would make created, so its absence at the end shows
  // that the link was not followed.
  std::filesystem::create_symlink(dir / "created", dir / "dangling.log");
  for (const char* name : {"installer.log", "dangling.log"}) {
    auto opened = LogFile::open((dir / name).string());
    EXPECT_FALSE(opened.file) << name;
    // error has to carry the path, while cause is checked for the reason.
    EXPECT_THAT(opened.error, HasSubstr((dir / name).string()));
    EXPECT_THAT(opened.cause, HasSubstr("is a link"));
  }
  EXPECT_EQ(testing::read_file(victim), "precious\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "created"));
}

TEST(LogFile, WritesAfterCloseAndToAFullDeviceAreReportedNotThrown) {
  TempDir dir;
  auto opened = LogFile::open((dir / "installer.log").string());
  ASSERT_TRUE(opened.file);
  EXPECT_TRUE(opened.file->close().ok());
  // The object outlives close; a later write is answered with an error status that says so.
  EXPECT_THAT(opened.file->write("x").error, HasSubstr("closed"));

  // /dev/full opens normally but fails writes with ENOSPC, so a full disk can be tried without
  // filling one.
  auto full = LogFile::open("/dev/full");
  ASSERT_TRUE(full.file) << full.error;
  auto status = full.file->write("x");
  EXPECT_FALSE(status.ok());
  EXPECT_THAT(status.error, HasSubstr("/dev/full"));
  // A device cannot be synchronised; that is not an error.
  EXPECT_TRUE(full.file->sync().ok());
}

}  // namespace
}  // namespace velmor
