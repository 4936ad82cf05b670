/*
 * Exercises file reading, directory creation and owner permission bits on real files in a
 * temporary directory. The functions signal trouble differently: reading gives empty text,
 * create_dir throws InstallationError, and the permission helpers return true for a missing path.
 */
#include "engine/files/file_utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/core/installation_error.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::HasSubstr;
using velmor::testing::TempDir;

// The mask drops the file type but keeps the setuid, setgid and sticky bits along with the nine
// permission bits.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat info {};
  stat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(FileReadTest, ReadsBinaryContentWholeAndGivesEmptyTextOtherwise) {
  TempDir dir;
  // The explicit length carries the text past the embedded nul, where a plain C string would end.
  const std::string content("line 1\r\nline 2\0after nul", 23);
  EXPECT_EQ(file_read(dir.write("f.bin", content)), content);
  EXPECT_EQ(file_read((dir / "missing").string()), "");
  EXPECT_EQ(file_read(dir.str()), "");  // a directory cannot be read
}

TEST(CreateDirTest, CreatesMissingParentsAndAcceptsAnExistingDirectory) {
  TempDir dir;
  const std::string nested = (dir / "a/b/c").string();
  create_dir(nested);
  EXPECT_TRUE(std::filesystem::is_directory(nested));
  EXPECT_NO_THROW(create_dir(nested));
  EXPECT_NO_THROW(create_dir(nested + "/"));
}

TEST(CreateDirTest, RaisesTheSystemErrorNamingThePath) {
  TempDir dir;
  const auto file = dir.write("plain", "x");
  const std::string below_file = file.string() + "/sub";
  try {
    create_dir(below_file);
    FAIL() << "no error";
  } catch (const InstallationError& e) {
    EXPECT_THAT(e.error(), HasSubstr("Not a directory"));
    EXPECT_THAT(e.error(), HasSubstr("'" + below_file + "'"));
  }
  // An existing regular file does not count as an existing directory.
  EXPECT_THROW(create_dir(file.string()), InstallationError);
  EXPECT_THROW(create_dir(""), InstallationError);
}

TEST(ChmodPlusTest, AddsOnlyTheOwnerBitAndIgnoresMissingPaths) {
  TempDir dir;
  const auto file = dir.write("script.sh", "#!/bin/sh\n");
  chmod(file.c_str(), 0444);
  EXPECT_TRUE(chmod_plus_w(file.string()));
  // 0444 plus the owner write bit 0200 gives 0644; group and others gain nothing.
  EXPECT_EQ(mode_of(file), 0644u);
  chmod(file.c_str(), 02450);
  EXPECT_TRUE(chmod_plus_x(file.string()));
  // 02450 plus 0100 gives 02550, so the setgid bit survives.
  EXPECT_EQ(mode_of(file), 02550u);
  EXPECT_TRUE(chmod_plus_x((dir / "missing").string()));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace velmor
