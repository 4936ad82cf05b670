// The Linux removal of one product, against installations made by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>

#include "engine/uninstall/uninstall_names.h"
#include "engine/uninstall/uninstaller.h"
#include "installation_fixture.h"
#include "support/temp_dir.h"
#include "support/tree_listing.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using testing::InstallationFixture;
using testing::list_tree;
using testing::outside_of;
using testing::ScriptedUserInterface;

using velmor::testing::set_immutable;

class FileListUninstallTest : public ::testing::Test, public InstallationFixture {
 public:
  std::pair<bool, std::string> uninstall(const std::string& product, const std::string& version = "12.1",
                                         FrontEnd front_end = FrontEnd::command_line) {
    UninstallHost host;
    host.ui = &ui;
    host.context.environment = [this](const std::string& name) -> std::optional<std::string> {
      if (name == "HOME") return home;
      return std::nullopt;
    };
    Uninstaller uninstaller(options, product, version, target(), logger, nullptr, front_end, host);
    return uninstaller.uninstall();
  }

  ScriptedUserInterface ui;
  std::string home = "/nonexistent-home";
};

TEST_F(FileListUninstallTest, RemovesWhatTheListNamesAndNothingElse) {
  install("lumetra", {"lumetra/bin/lumetra_sh", "lumetra/lib/a.so", "lumetra/lib/b.so",
                      "lumetra/common/devinfo/fam1/d.db", "ip/x"},
          {"lumetra/config/site.ini"});
  dir.write("target/lumetra/config/site.ini", "mine");
  dir.write("target/lumetra/common/devinfo/loaded_later.db", "device archive");  // not listed
  dir.write("target/orvikeds/bin/eclipse_orvik/configuration/c", "c");
  dir.write("target/orvikeds/bin/eclipse_orvik/p2/p", "p");
  dir.write("target/orvikeds/bin/keep", "k");
  write_record({"lumetra"});
  const auto before = list_tree(dir.path());

  const auto [ok, text] = uninstall("lumetra", "12.1", FrontEnd::wizard);
  EXPECT_TRUE(ok) << text;
  EXPECT_EQ(text, "");

  const auto after = list_tree(dir / "target");
  const testing::TreeListing expected = {
      {"installer", "dir"},
      {"installer/velmor_installer.ini", after.at("installer/velmor_installer.ini")},
      {"lumetra", "dir"},
      {"lumetra/config", "dir"},
      {"lumetra/config/site.ini", "file:mine"},
      {"orvikeds", "dir"},
      {"orvikeds/bin", "dir"},
      {"orvikeds/bin/eclipse_orvik", "dir"},
      {"orvikeds/bin/keep", "file:k"},
  };
  EXPECT_EQ(after, expected);
  EXPECT_EQ(outside_of(list_tree(dir.path()), "target"), outside_of(before, "target"));
  const std::string log = console.str();
  EXPECT_NE(log.find(">>> Please wait while Velmor Installer uninstalling Lumetra Subscription Edition"),
            std::string::npos);
  EXPECT_NE(log.find("Installed file list : " + in_target("lumetra/.lumetra_install_files.txt")),
            std::string::npos);
  EXPECT_NE(log.find(">>> Removing files..."), std::string::npos);
  EXPECT_NE(log.find(">>> Removing device database under " + in_target("lumetra/common/devinfo")),
            std::string::npos);
  EXPECT_NE(log.find("Uninstall Lumetra Subscription Edition have completed succesfully!"),
            std::string::npos);
  ASSERT_EQ(ui.busy_notices.size(), 1u);
  EXPECT_EQ(ui.busy_notices[0]->text, "Please wait while Lumetra Subscription Edition is uninstalled.");
  EXPECT_TRUE(ui.busy_notices[0]->closed);
}

TEST_F(FileListUninstallTest, RefusesTargetsThatAreNoInstallationOfTheProduct) {
  struct Case {
    std::string name;
    std::function<void(FileListUninstallTest&)> arrange;
    std::string reason;
  };
  const Case cases[] = {
      {"no record and no marker",
       [](FileListUninstallTest& t) {
         t.install("lumetra", {"lumetra/bin/tool"});
         fs::remove(t.dir / "target" / testing::marker_of("lumetra"));
       },
       "it holds no installation record and no marker file of the product"},
      {"the home directory",
       [](FileListUninstallTest& t) {
         t.install("lumetra", {"lumetra/bin/tool"});
         t.home = t.target() + "/.";
       },
       "it is the user's home directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileListUninstallTest& t = *this;
    fs::remove_all(dir / "target");
    fs::create_directories(dir / "target");
    home = "/nonexistent-home";
    c.arrange(t);
    const auto before = list_tree(dir.path());
    const auto [ok, text] = uninstall("lumetra");
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, format_message("uninstall_failed2",
                                   {"Lumetra Subscription Edition", in_target("lumetra")}));
    EXPECT_EQ(list_tree(dir.path()), before);
    EXPECT_NE(console.str().find(c.reason), std::string::npos);
  }
}

TEST_F(FileListUninstallTest, NeverRemovesBelowTheFileSystemRoot) {
  Uninstaller uninstaller(options, "lumetra", "10.0", "/", logger, nullptr, FrontEnd::command_line);
  const auto [ok, text] = uninstaller.uninstall();
  EXPECT_FALSE(ok);
  EXPECT_NE(console.str().find("it is the root of a file system"), std::string::npos);
  EXPECT_TRUE(fs::exists("/etc"));
}

TEST_F(FileListUninstallTest, AnUnreadableListFailsAndRemovesNothing) {
  install("lumetra", {"lumetra/bin/tool"});
  fs::remove(dir / "target/lumetra/.lumetra_install_files.txt");
  fs::create_directory_symlink(dir / "outside", dir / "target/lumetra/.lumetra_install_files.txt");
  const auto before = list_tree(dir.path());
  const auto [ok, text] = uninstall("lumetra");
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, format_message("uninstall_failed2", {"Lumetra Subscription Edition", in_target("lumetra")}));
  EXPECT_EQ(list_tree(dir.path()), before);
  EXPECT_NE(console.str().find("Failed to open file : " + in_target("lumetra/.lumetra_install_files.txt")),
            std::string::npos);
  EXPECT_NE(console.str().find("Uninstall Lumetra Subscription Edition have failed!"), std::string::npos);
}

TEST_F(FileListUninstallTest, AnInstallationDirectoryThatCannotBeWrittenIsReported) {
  install("lumetra", {"lumetra/bin/tool"});
  if (!set_immutable(dir / "target", true)) GTEST_SKIP() << "no immutable flag here";
  const auto [ok, text] = uninstall("lumetra");
  set_immutable(dir / "target", false);
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, format_message("no_uninstall_permission", {target()}));
  EXPECT_TRUE(fs::exists(dir / "target/lumetra/bin/tool"));
}

TEST_F(FileListUninstallTest, ARemovalStoppedHalfWayCountsAsInstalledAndFinishesWhenRunAgain) {
  install("lumetra", {"lumetra/bin/a", "lumetra/bin/b", "lumetra/lib/c"});
  dir.write("target/lumetra/bin/locked/f", "f");
  // The run stops at the locked file, as if it were killed there.
  const fs::path list = dir / "target/lumetra/.lumetra_install_files.txt";
  const std::string lines = testing::read_file(list);
  // The installer listed its marker first.
  dir.write("target/lumetra/.lumetra_install_files.txt",
            in_target(testing::marker_of("lumetra")) + "\n" + in_target("lumetra/bin/a") + "\n" +
                in_target("lumetra/bin/locked/f") + "\n" + lines);
  if (!set_immutable(dir / "target/lumetra/bin/locked", true)) GTEST_SKIP() << "no immutable flag here";
  const auto first = uninstall("lumetra");
  set_immutable(dir / "target/lumetra/bin/locked", false);
  EXPECT_FALSE(first.first);
  EXPECT_FALSE(fs::exists(dir / "target/lumetra/bin/a"));
  // The marker and the lists are still there: the product is still installed.
  EXPECT_TRUE(fs::exists(dir / "target" / testing::marker_of("lumetra")));
  EXPECT_TRUE(fs::exists(list));

  const auto second = uninstall("lumetra");
  EXPECT_TRUE(second.first) << second.second;
  EXPECT_TRUE(fs::is_empty(dir / "target"));
}

TEST_F(FileListUninstallTest, Release100RemovesTheProductDirectoryEntriesAndItsExtras) {
  struct Case {
    std::string product;
    std::vector<std::string> files;
    std::vector<std::string> gone;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"lumetra", {"lumetra/linux/instanceguid.txt", "lumetra/bin/x", "ip/core", "other/y"},
       {"lumetra", "ip"}, {"other/y"}},
      {"sylvar", {"lumetra/sylvar/bin/instanceguid.txt", "lumetra/sylvara/m", "lumetra/keep", "ip/core"},
       {"lumetra/sylvar", "lumetra/sylvara"}, {"lumetra/keep", "ip/core"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    fs::remove_all(dir / "target");
    for (const std::string& file : c.files) dir.write("target/" + file, "x");
    const auto before = list_tree(dir.path());
    const auto [ok, text] = uninstall(c.product, "10.0 SP1");  // no lists needed
    EXPECT_TRUE(ok) << text;
    for (const std::string& path : c.gone) EXPECT_FALSE(fs::exists(dir / "target" / path)) << path;
    for (const std::string& path : c.kept) EXPECT_TRUE(fs::exists(dir / "target" / path)) << path;
    EXPECT_EQ(outside_of(list_tree(dir.path()), "target"), outside_of(before, "target"));
  }
  EXPECT_NE(console.str().find(">>> Removing " + in_target("lumetra/sylvara") + "..."), std::string::npos);
}

TEST_F(FileListUninstallTest, OrvikedsDirectoriesGetWritableBeforeTheRemoval) {
  install("orvikeds", {"orvikeds/bin/tool", "orvikeds/ro/sub/f"});
  dir.write("target/orvikeds/ro/user.txt", "not listed");
  fs::permissions(dir / "target/orvikeds/ro/sub", fs::perms::owner_read | fs::perms::owner_exec);
  fs::permissions(dir / "target/orvikeds/ro", fs::perms::owner_read | fs::perms::owner_exec);
  const auto [ok, text] = uninstall("orvikeds");
  EXPECT_TRUE(ok) << text;
  EXPECT_FALSE(fs::exists(dir / "target/orvikeds/ro/sub"));
  EXPECT_NE(fs::status(dir / "target/orvikeds/ro").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_NE(console.str().find(">>> Add write permission for directory under '" + in_target("orvikeds") + "'"),
            std::string::npos);
}

}  // namespace
}  // namespace velmor
