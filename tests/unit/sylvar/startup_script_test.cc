/*
 * Checks the removal of the marked Sylvar block from a MATLAB start-up script: what is cut, what
 * counts as a block and when the file must stay as it is. The cases write real files into a
 * temporary directory, call remove_sylvar_block and compare both the reported outcome and the
 * file's content, since the two have to agree. They also hold the rewrite to keeping mode and
 * owner, leaving no temporary file behind and following no symbolic link. The ownership case is
 * skipped unless the super-user runs it, and the permission case drops the super-user's rights.
 */
#include "engine/sylvar/startup_script.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/as_other_user.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// One row of the table: the script's text before the call, the expected outcome and the whole text
// afterwards. For outcomes other than block_removed both texts are equal, which proves that the
// file was left alone.
struct Edit {
  const char* name;
  const char* before;
  StartupScriptOutcome outcome;
  const char* after;
};

// A block reaches from the start marker's line to the end marker's line, with the line end of the
// latter if there is one. Text after the start marker, such as "11.1", does not matter. In the row
// with two blocks, "keep\r\n" and "tail" remain and keep their own line ends.
const Edit kEdits[] = {
    {"block in the middle",
     "addpath('/a');\n% Sylvar START 11.1\naddpath('/sylvar');\n% Sylvar END\ndisp('mine');\n",
     StartupScriptOutcome::block_removed, "addpath('/a');\ndisp('mine');\n"},
    {"block at the end without a last line end",
     "addpath('/a');\n% Sylvar START\naddpath('/sylvar');\n% Sylvar END",
     StartupScriptOutcome::block_removed, "addpath('/a');\n"},
    {"two blocks and Windows line ends",
     "% Sylvar START\r\nx\r\n% Sylvar END\r\nkeep\r\n% Sylvar START\r\n% Sylvar END\r\ntail",
     StartupScriptOutcome::block_removed, "keep\r\ntail"},
    {"markers only at the start of a line count",
     "disp('% Sylvar START');\nkeep\n", StartupScriptOutcome::no_block,
     "disp('% Sylvar START');\nkeep\n"},
    {"start without an end keeps the user's lines",
     "addpath('/a');\n% Sylvar START\naddpath('/sylvar');\ndisp('mine');\n",
     StartupScriptOutcome::unterminated_block,
     "addpath('/a');\n% Sylvar START\naddpath('/sylvar');\ndisp('mine');\n"},
    {"end without a start is kept", "% Sylvar END\nkeep\n", StartupScriptOutcome::no_block,
     "% Sylvar END\nkeep\n"},
};

TEST(RemoveSylvarBlock, RewritesOnlyWhenAWholeBlockIsThere) {
  for (const Edit& edit : kEdits) {
    SCOPED_TRACE(edit.name);
    TempDir t;
    const fs::path script = t.write("matlab/startup.m", edit.before);
    // Differs from the 0644 that a new file commonly gets, so a rewrite that forgets to carry the
    // mode over is noticed.
    fs::permissions(script, fs::perms(0640));
    const StartupScriptResult result = remove_sylvar_block(script.string());
    EXPECT_EQ(result.outcome, edit.outcome) << result.detail;
    EXPECT_EQ(read_file(script), edit.after);
    EXPECT_EQ(fs::status(script).permissions(), fs::perms(0640));
    // Holds for the rows without a rewrite as well.
    EXPECT_FALSE(fs::exists(t / "matlab" / SYLVAR_TEMP_STARTUP_SCRIPT));
    // The detail has to name the marker that is missing, so that the user can find the place.
    if (edit.outcome == StartupScriptOutcome::unterminated_block) {
      EXPECT_NE(result.detail.find("% Sylvar END"), std::string::npos) << result.detail;
    }
  }
}

// The installer usually runs as the super-user while the script belongs to the user
// whose home it is in: the rewritten file must stay theirs.
TEST(RemoveSylvarBlock, KeepsTheOwnerOfAnotherUsersScript) {
  if (::geteuid() != 0)
    GTEST_SKIP() << "only the super-user can give a file to another user";
  TempDir t;
  const fs::path script = t.write("matlab/startup.m", "a\n% Sylvar START\nb\n% Sylvar END\nc\n");
  // A file newly created by the super-user would belong to user 0, so finding 65534 again below
  // shows that the owner was carried over.
  ASSERT_EQ(::chown(script.c_str(), 65534, 65534), 0);
  fs::permissions(script, fs::perms(0604));
  const StartupScriptResult result = remove_sylvar_block(script.string());
  ASSERT_EQ(result.outcome, StartupScriptOutcome::block_removed) << result.detail;
  struct stat st {};
  ASSERT_EQ(::stat(script.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
  // The mask drops the file type bits from st_mode and keeps the permissions with the setuid,
  // setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0604u);
  EXPECT_EQ(read_file(script), "a\nc\n");
}

TEST(RemoveSylvarBlock, LeavesTheScriptAloneWhenItOrItsDirectoryMayNotBeWritten) {
  TempDir t;
  const std::string text = "a\n% Sylvar START\nb\n% Sylvar END\n";
  // Two separate obstacles: this script is read-only in a writable directory, the other is
  // writable in a directory that admits no new file. They must give different outcomes,
  // not_writable and edit_failed.
  const fs::path read_only = t.write("ro/matlab/startup.m", text);
  const fs::path locked_dir_script = t.write("locked/matlab/startup.m", text);
  // The directories above stay searchable, so that the other user reaches both scripts and fails
  // only at the obstacle meant for each.
  for (const fs::path& dir : {t.path(), t / "ro", t / "locked"}) fs::permissions(dir, fs::perms(0755));
  fs::permissions(t / "ro/matlab", fs::perms(0777));
  fs::permissions(read_only, fs::perms(0444));
  fs::permissions(t / "locked/matlab", fs::perms(0555));
  fs::permissions(locked_dir_script, fs::perms(0666));

  EXPECT_TRUE(testing::run_without_root([&] {
    return remove_sylvar_block(read_only.string()).outcome == StartupScriptOutcome::not_writable &&
           remove_sylvar_block(locked_dir_script.string()).outcome == StartupScriptOutcome::edit_failed;
  }));
  EXPECT_EQ(read_file(read_only), text);
  EXPECT_EQ(read_file(locked_dir_script), text);
  EXPECT_FALSE(fs::exists(t / "ro/matlab" / SYLVAR_TEMP_STARTUP_SCRIPT));
  // Gives the write permission back, without which an ordinary user could not delete the script in
  // this directory.
  fs::permissions(t / "locked/matlab", fs::perms(0755));
}

TEST(RemoveSylvarBlock, FollowsNoLinks) {
  TempDir t;
  const std::string text = "a\n% Sylvar START\nb\n% Sylvar END\n";
  const fs::path elsewhere = t.write("elsewhere.m", text);
  fs::create_directories(t / "linked");
  fs::create_symlink(elsewhere, t / "linked/startup.m");
  // The script itself is a link here. The call has to fail, and the target must keep its block.
  const StartupScriptResult through_link = remove_sylvar_block((t / "linked/startup.m").string());
  EXPECT_EQ(through_link.outcome, StartupScriptOutcome::edit_failed);
  EXPECT_EQ(read_file(elsewhere), text);

  // A temporary file of the same name (here a link planted there) is replaced,
  // never written through.
  const fs::path victim = t.write("victim.txt", "untouched");
  const fs::path script = t.write("home/matlab/startup.m", text);
  fs::create_symlink(victim, t / "home/matlab" / SYLVAR_TEMP_STARTUP_SCRIPT);
  const StartupScriptResult result = remove_sylvar_block(script.string());
  EXPECT_EQ(result.outcome, StartupScriptOutcome::block_removed) << result.detail;
  EXPECT_EQ(read_file(script), "a\n");
  EXPECT_EQ(read_file(victim), "untouched");
  // symlink_status looks at the link itself; a plain exists follows it and would overlook a link
  // whose target is gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(t / "home/matlab" / SYLVAR_TEMP_STARTUP_SCRIPT)));
}

}  // namespace
}  // namespace velmor
