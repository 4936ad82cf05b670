/*
 * Checks that temporary files are created under fresh names directly in the given directory, and
 * that a missing directory gives a null pointer and an error code.
 */
#include "engine/platform/random_access_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using velmor::testing::TempDir;

TEST(RandomAccessFile, TemporaryFilesGetAFreshNameInTheirDirectory) {
  TempDir dir;
  // A trailing slash must make no difference to the parent path checked below.
  for (const std::string& given : {dir.str(), dir.str() + "/"}) {
    int error = -1;
    auto first = RandomAccessFile::create_temporary(given, ".part.", error);
    ASSERT_NE(first, nullptr) << given;
    auto second = RandomAccessFile::create_temporary(given, ".part.", error);
    ASSERT_NE(second, nullptr) << given;
    for (const auto* file : {first.get(), second.get()}) {
      const fs::path path = file->path();
      EXPECT_EQ(path.parent_path(), dir.path()) << file->path();
      EXPECT_EQ(path.filename().string().substr(0, 6), ".part.") << file->path();
      // Six characters of prefix plus six generated ones make 12.
      EXPECT_EQ(path.filename().string().size(), 12u) << file->path();
      EXPECT_TRUE(fs::is_regular_file(path)) << file->path();
    }
    EXPECT_NE(first->path(), second->path());
  }
  // Starts at 0, so ENOENT can only come from the call.
  int error = 0;
  EXPECT_EQ(RandomAccessFile::create_temporary((dir / "missing").string(), "x", error), nullptr);
  EXPECT_EQ(error, ENOENT);
}

}  // namespace
}  // namespace velmor::platform
