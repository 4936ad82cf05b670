/*
 * Pins down how download files and their directory are opened. The file functions accept a regular
 * file or a free name and throw DownloadFileError for links, FIFOs and directories, without
 * touching what a link leads to. prepare_download_directory creates a private directory, or
 * accepts an existing one if it belongs to the user and others can neither write it nor swap it
 * through its parent. Modes are read back with stat, since these rules rest on them.
 */
#include "engine/platform/download_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::read_file;
using testing::TempDir;

// A link planted at a download's name, dangling or not, is never followed.
TEST(DownloadFileTest, LinksAndOtherEntriesAreRefusedNotFollowed) {
  TempDir dir;
  const auto victim = dir.write("victim", "precious");
  fs::create_symlink(victim, dir / "link");
  // Creating a file through a dangling link makes its target, so would-be-created shows up if the
  // link is followed.
  fs::create_symlink(dir / "would-be-created", dir / "dangling");
  // Opening a FIFO for writing can wait for a reader, so a plain open could hang here rather than
  // fail.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directory(dir / "subdir");
  for (const char* name : {"link", "dangling", "fifo", "subdir"}) {
    const std::string path = (dir / name).string();
    EXPECT_THROW(existing_download_size(path), DownloadFileError) << name;
    EXPECT_THROW(open_download_file(path, DownloadOpen::append), DownloadFileError) << name;
    EXPECT_THROW(discard_download_file(path), DownloadFileError) << name;
  }
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(fs::exists(dir / "would-be-created"));
  try {
    open_download_file((dir / "link").string(), DownloadOpen::replace);
  } catch (const DownloadFileError& e) {
    EXPECT_THAT(e.what(), HasSubstr("is a link"));
  }
}

TEST(DownloadFileTest, RegularFilesAreSizedOpenedAndDiscarded) {
  TempDir dir;
  const std::string path = (dir / "f.bin").string();
  // nullopt means that no file exists, while 0 is the size of an empty one.
  EXPECT_EQ(existing_download_size(path), std::nullopt);
  discard_download_file(path);  // nothing there: nothing to do
  EXPECT_FALSE(fs::exists(path));
  ::close(open_download_file(path, DownloadOpen::append));
  EXPECT_EQ(existing_download_size(path), 0u);
  dir.write("f.bin", "12345");
  int fd = open_download_file(path, DownloadOpen::append);
  ::close(fd);
  EXPECT_EQ(read_file(path), "12345");
  // Discarding empties an existing file and keeps its name: the size afterwards is 0, not nullopt.
  discard_download_file(path);
  EXPECT_EQ(existing_download_size(path), 0u);
}

TEST(DownloadFileTest, DownloadDirectoryIsPrivateAndMustBeTheUsersOwn) {
  TempDir dir;
  const std::string fresh = (dir / "a" / "b").string();
  prepare_download_directory(fresh);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  // 07777 strips the file type from st_mode and keeps the permission and special bits. The parent
  // a, made on the way, must be private as well.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::stat((dir / "a").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  prepare_download_directory(fresh + "/");  // an existing one of ours is fine

  // fresh itself was just accepted, so only the link can be the reason for the refusal.
  fs::create_directory_symlink(fresh, dir / "link");
  EXPECT_THROW(prepare_download_directory((dir / "link").string()), DownloadFileError);
  dir.write("file", "x");
  EXPECT_THROW(prepare_download_directory((dir / "file").string()), DownloadFileError);
  // Only root may give a directory to another user, so the ownership case runs only then.
  if (::geteuid() == 0) {
    fs::create_directory(dir / "foreign");
    ASSERT_EQ(::chown((dir / "foreign").c_str(), 65534, 65534), 0);
    EXPECT_THROW(prepare_download_directory((dir / "foreign").string()), DownloadFileError);
  }
}

// A directory that others may write, or that others may rename away, could
// hold files swapped in after their digests were checked.
TEST(DownloadFileTest, DownloadDirectoryOthersCanWriteOrReplaceIsRefused) {
  TempDir dir;
  struct Case {
    std::string name;
    mode_t parent_mode;
    mode_t mode;
    std::string problem;  // empty: accepted
  };
  // In the shared parent the directory itself is 0700, but anyone who may write the parent could
  // rename it and put another in its place. The sticky bit (01777) limits renaming to owners, so
  // that case passes, as does 0755, which gives others no write.
  for (const Case& c : {Case{"open to all", 0700, 0777, "can be written by other users (mode 0777)"},
                        Case{"open to the group", 0700, 0770, "can be written by other users (mode 0770)"},
                        Case{"in a shared parent", 0777, 0700, "without the sticky bit"},
                        Case{"in a sticky shared parent", 01777, 0700, ""},
                        Case{"readable by all", 0755, 0755, ""}}) {
    SCOPED_TRACE(c.name);
    const fs::path parent = dir / c.name;
    fs::create_directory(parent);
    fs::create_directory(parent / "velmor_12.1_177");
    ASSERT_EQ(::chmod(parent.c_str(), c.parent_mode), 0);
    ASSERT_EQ(::chmod((parent / "velmor_12.1_177").c_str(), c.mode), 0);
    if (c.problem.empty()) {
      EXPECT_NO_THROW(prepare_download_directory((parent / "velmor_12.1_177").string()));
      continue;
    }
    try {
      prepare_download_directory((parent / "velmor_12.1_177").string());
      ADD_FAILURE() << "accepted";
    } catch (const DownloadFileError& e) {
      EXPECT_THAT(e.what(), HasSubstr((parent / "velmor_12.1_177").string()));
      EXPECT_THAT(e.what(), HasSubstr(c.problem));
    }
    ASSERT_EQ(::chmod(parent.c_str(), 0700), 0);
  }
}

TEST(DownloadFileTest, DownloadsAreNeverWritableByOthers) {
  TempDir dir;
  // With no mask in force, the 0644 expected below has to come from open_download_file itself.
  const mode_t old_mask = ::umask(0);
  ::close(open_download_file((dir / "new.run").string(), DownloadOpen::append));
  ::umask(old_mask);
  const auto shared = dir.write("old.run", "partial");
  // 0777 without write for group and others (022) gives the 0755 expected below; the content must
  // stay, as the file is opened for append.
  ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
  ::close(open_download_file(shared.string(), DownloadOpen::append));
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new.run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  ASSERT_EQ(::stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0755u) << "the owner's bits stay, the others lose write";
  EXPECT_EQ(read_file(shared), "partial");
}

}  // namespace
}  // namespace velmor::platform
