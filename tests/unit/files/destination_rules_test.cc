/*
 * Checks the rules that choose and judge the directories of a run, from the default destination to
 * the place of add-on products. Rules that work on text alone take a platform name or the options,
 * so Windows paths can be tested without Windows. Rules that look at the disk are given a file
 * system, either the native one or a sandbox rooted in a temporary directory. A refusal comes back
 * as a PathCheckResult with valid false, a message key and the arguments that go with it.
 */
#include "engine/files/destination_rules.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/as_other_user.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using testing::context_with_environment;
using testing::SandboxFileSystem;
using testing::TempDir;

struct Release {
  Options options;
  Release(const std::string& platform) {
    options.platform = platform;
    options.version = "12.1";
    options.build = "177";
  }
};

TEST(DestinationRulesTest, DefaultDestinationFollowsHomeThenLoginThenWorkingDirectory) {
  TempDir dir;
  std::filesystem::create_directories(dir / "home/alice");
  std::filesystem::create_directories(dir / "home/bob");
  Release linux_run("linux");
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::string expected;
  };
  const std::string cwd = std::filesystem::current_path().string();
  // The first row names bob as well, whose home exists, so HOME must win over the login. The last
  // row relies on /nowhere and a home for carol being absent from the real file system too.
  const Case cases[] = {
      {"HOME exists", {{"HOME", "/home/alice"}, {"LOGNAME", "bob"}}, "/home/alice/velmor/12.1"},
      {"HOME missing: the login's home", {{"HOME", "/home/nobody-here"}, {"LOGNAME", "bob"}}, "/home/bob/velmor/12.1"},
      {"neither: the working directory", {{"HOME", "/nowhere"}, {"USER", "carol"}}, cwd + "/velmor/12.1"},
  };
  for (const Case& c : cases) {
    platform::Context context = context_with_environment(c.env);
    // Only the home directories live in the sandbox; the working directory is the real one.
    context.files = std::make_shared<SandboxFileSystem>(dir.str());
    // rfind with position 0 can match only at the start, which makes this a test for the prefix
    // cwd.
    if (c.expected.rfind(cwd, 0) == 0) context.files = std::make_shared<platform::NativeFileSystem>();
    EXPECT_EQ(default_destination_dir(linux_run.options, context), c.expected) << c.what;
  }

  Release windows_run("windows");
  EXPECT_EQ(default_destination_dir(windows_run.options, context_with_environment({})), "c:\\velmor\\12.1");
  // A target directory set in the options wins over the default and is returned as it is, with no
  // version appended.
  windows_run.options.target_dir = "D:\\chosen";
  EXPECT_EQ(default_destination_dir(windows_run.options, context_with_environment({})), "D:\\chosen");
}

TEST(DestinationRulesTest, DirectoryFieldsReadAndCheck) {
  struct Case {
    const char* platform;
    std::string text;
    std::optional<std::string> read;
    std::optional<std::string> refusal;
  };
  // Reading and refusing are separate results. An empty field reads as "." and is then refused as
  // relative, and a UNC path is read unchanged yet refused, while the non-ASCII text gives no path
  // at all.
  const Case cases[] = {
      {"linux", "/opt/velmor/../velmor/12.1/  ", "/opt/velmor/12.1", std::nullopt},
      {"linux", "", ".", "relative_path_name"},
      {"linux", "/opt/v\xc3\xa9lmor", std::nullopt, "non_ascii_path_name"},
      {"windows", "c:/velmor//12.1", "c:\\velmor\\12.1", std::nullopt},
      {"windows", "\\\\server\\share", "\\\\server\\share", "unc_path_name"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_directory_field(c.text, c.platform), c.read) << c.text;
    const PathCheckResult check = check_directory_field(c.text, c.platform);
    // valid must be true exactly when the row expects no refusal.
    EXPECT_EQ(check.valid, !c.refusal) << c.text;
    EXPECT_EQ(check.message_key, c.refusal) << c.text;
  }
}

TEST(DestinationRulesTest, DownloadsGoBelowTheTypedDirectoryOnce) {
  Release windows_run("windows");
  EXPECT_EQ(download_dir_below("D:\\tmp", windows_run.options), "D:\\tmp\\velmor_12.1_177");
  // A path whose last component already is the download directory stays as it is, so choosing it
  // again does not nest a second one inside.
  EXPECT_EQ(download_dir_below("D:\\cache\\velmor_12.1_177", windows_run.options), "D:\\cache\\velmor_12.1_177");
  // A name that only ends with the same letters is not the download directory.
  EXPECT_EQ(download_dir_below("D:\\xvelmor_12.1_177", windows_run.options), "D:\\xvelmor_12.1_177\\velmor_12.1_177");
  Release linux_run("linux");
  EXPECT_EQ(download_dir_below("/tmp/", linux_run.options), "/tmp/velmor_12.1_177");
}

TEST(DestinationRulesTest, ProgramFolderMustLeaveRoomForTheLongestShortcut) {
  const std::string programs = "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs";  // 52 characters
  // 52 + 1 + 77 + 130 = 260 fits; one more character does not.
  EXPECT_TRUE(program_folder_fits(programs, std::string(77, 'f')));
  EXPECT_FALSE(program_folder_fits(programs, std::string(78, 'f')));
}

TEST(DestinationRulesTest, TargetDirectoryMustBeWritableAndNoFile) {
  TempDir dir;
  std::filesystem::create_directories(dir / "existing");
  dir.write("a_file", "x");
  const platform::NativeFileSystem files;
  const std::string file = (dir / "a_file").string();
  struct Case {
    std::string path;
    bool valid;
    std::optional<std::string> key;
    std::vector<std::string> args;
  };
  // The path new/deeper is missing at both levels and still passes. In the last row the refusal
  // names the file that stands in the way, not the longer path that was asked for.
  const std::vector<Case> cases = {
      {(dir / "existing").string(), true, std::nullopt, {}},
      {(dir / "new/deeper").string(), true, std::nullopt, {}},
      {file, false, "dir_path_is_file", {"destination", file}},
      {file + "/below", false, "dir_path_is_file", {"destination", file}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PathCheckResult result = check_target_dir("destination", c.path, files);
    EXPECT_EQ(result.valid, c.valid);
    EXPECT_EQ(result.message_key, c.key);
    EXPECT_EQ(result.args, c.args);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "new")) << "the check leaves nothing behind";
}

TEST(DestinationRulesTest, ATargetDirectoryThatCannotBeWrittenIsRefusedForItsPermission) {
  // A directory that exists but cannot be written is no file: the permission message.
  TempDir dir;
  const platform::NativeFileSystem files;
  namespace fs = std::filesystem;
  fs::create_directories(dir / "locked");
  fs::permissions(dir.path(), fs::perms::all);  // the child without root must reach it
  // Nobody gets write permission, but others keep read and execute so that the child can still
  // enter the directory.
  fs::permissions(dir / "locked",
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read | fs::perms::others_exec);
  const std::string locked = (dir / "locked/sub").string();
  // Root is not bound by permission bits, so the check has to run without root. The three
  // conditions are joined into one bool, which is all that comes back to be asserted.
  const bool refused = testing::run_without_root([&] {
    const PathCheckResult result = check_target_dir("temporary", locked, files);
    return !result.valid && result.message_key == "no_create_dir_permission" &&
           result.args == std::vector<std::string>{"temporary", locked};
  });
  // Write access is given back before the assertion, so that the directory can be deleted whatever
  // the result.
  std::filesystem::permissions(dir / "locked", std::filesystem::perms::owner_all);
  EXPECT_TRUE(refused);
}

TEST(DestinationRulesTest, AddOnProductsNeedTheMainProductBeside) {
  TempDir dir;
  // The tree under "with" has lumetra/bin and passes; the one under "top" has lumetra without bin
  // and serves the failing cases.
  std::filesystem::create_directories(dir / "with/lumetra/bin");
  std::filesystem::create_directories(dir / "top/lumetra");
  const platform::NativeFileSystem files;
  EXPECT_TRUE(check_lumetra_bin((dir / "with").string(), "Sylvar", "linux", files).valid);

  // The path given is the lumetra directory itself, so the arguments name it and then its parent.
  const PathCheckResult inside = check_lumetra_bin((dir / "top/lumetra").string(), "Sylvar", "linux", files);
  EXPECT_EQ(inside.message_key, "invalid_lumetra_root_dir");
  EXPECT_EQ(inside.args, (std::vector<std::string>{(dir / "top/lumetra").string(), (dir / "top").string()}));

  // top does hold a lumetra directory, but without bin inside it that is not enough.
  const PathCheckResult elsewhere = check_lumetra_bin((dir / "top").string(), "Sylvar", "linux", files);
  EXPECT_EQ(elsewhere.message_key, "lumetra_bin_dir_not_exist");
  EXPECT_EQ(elsewhere.args, std::vector<std::string>{"Sylvar"});

  const PathCheckResult drive = check_lumetra_bin("C:\\lumetra", "Sylvar", "windows", SandboxFileSystem(dir.str()));
  EXPECT_EQ(drive.args, (std::vector<std::string>{"C:\\lumetra", "C:\\"}));
}

}  // namespace
}  // namespace velmor
