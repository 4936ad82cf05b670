/*
 * Checks that DirectoryLock::acquire gives a directory to one holder at a time, waits up to the
 * given time for it, and reports failure as a DirectoryLockError that names the directory. The
 * lock lives as long as the returned object, so the tests steer it by keeping, resetting or
 * dropping that object.
 */
#include "engine/platform/directory_lock.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

using ::testing::HasSubstr;
using testing::TempDir;
using namespace std::chrono_literals;

// Each acquisition opens the directory anew, so a second one conflicts even in
// the same process, as a second run would.
TEST(DirectoryLockTest, ASecondHolderWaitsThenFailsNamingTheFirst) {
  TempDir dir;
  const std::string target = dir.str();
  // Kept in a variable: a dropped result would release the lock at once, and the second acquire
  // would succeed.
  auto first = DirectoryLock::acquire(target, 0ms);
  const auto start = std::chrono::steady_clock::now();
  try {
    DirectoryLock::acquire(target, 300ms);
    ADD_FAILURE() << "locked twice";
  } catch (const DirectoryLockError& e) {
    EXPECT_THAT(e.what(), HasSubstr(target + " is in use by another installer run (process " +
                                    std::to_string(::getpid()) + ")"));
  }
  EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms) << "it waited before giving up";
  first.reset();
  EXPECT_NO_THROW(DirectoryLock::acquire(target, 0ms)) << "released with its holder";
}

TEST(DirectoryLockTest, ALinkOrAMissingDirectoryIsNotLocked) {
  TempDir dir;
  std::filesystem::create_directory(dir / "real");
  std::filesystem::create_directory_symlink(dir / "real", dir / "link");
  // The link leads to a directory that could be locked, so its refusal is due to the link alone.
  for (const char* name : {"link", "missing"}) {
    try {
      DirectoryLock::acquire((dir / name).string(), 0ms);
      ADD_FAILURE() << name << " was locked";
    } catch (const DirectoryLockError& e) {
      EXPECT_THAT(e.what(), HasSubstr("cannot lock " + (dir / name).string())) << name;
    }
  }
}

}  // namespace
}  // namespace velmor::platform
