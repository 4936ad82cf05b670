// Installations whose record, installer copy or history is not what a clean run
// leaves, and removals through such installations: the built installer runs from
// the sample release's installer directory over its local source. Each case is
// checked from outside: nothing outside the installation changed, the run's
// status, the record and the tree afterwards, and a rerun that completes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>

#include "integration/child_process.h"
#include "support/child_run.h"
#include "support/temp_dir.h"
#include "support/tree_listing.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using velmor::testing::ChildProcess;
using velmor::testing::ChildResult;
using velmor::testing::ChildSetup;
using velmor::testing::list_tree;
using velmor::testing::outside_of;
using velmor::testing::read_file;
using velmor::testing::TempDir;

class TamperedInstallTest : public ::testing::Test {
 public:  // the cases' steps act on the fixture they are given
  static void SetUpTestSuite() {
    release_ = new TempDir;
    const auto built = velmor::testing::run_child({VELMOR_SOURCE_DIR "/scripts/build-sample-release.sh", release_->str()});
    ASSERT_EQ(built.status, 0) << built.err;
    const fs::path bin = VELMOR_BIN_DIR;
    for (const char* program : {"velmor_installer_cmd", "lumetra_dl"})
      fs::copy_file(bin / program, installer_dir() / program);
  }
  static void TearDownTestSuite() {
    delete release_;
    release_ = nullptr;
  }

  static fs::path installer_dir() { return release_->path() / "installer"; }
  static fs::path source() { return release_->path() / "source" / "linux"; }
  fs::path target() const { return base_ / "target"; }
  fs::path record() const { return target() / "installer/velmor_installer.ini"; }

  ChildResult run(const std::vector<std::string>& args, const std::map<std::string, std::string>& set = {},
                  const std::string& answers = "", const fs::path& program = {}) const {
    std::vector<std::string> argv = {(program.empty() ? installer_dir() / "velmor_installer_cmd" : program).string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildSetup setup;
    setup.set = set;
    setup.unset = {"TMP", "TEMP", "VINST_DEBUG", "VINST_TEST", "VELMOR_SAMPLE_FAIL", "VELMOR_SAMPLE_SLEEP",
                   "VELMOR_SAMPLE_REBOOT"};
    const fs::path input = base_ / "answers.txt";
    std::ofstream(input, std::ios::trunc) << answers;  // empty: a closed input
    setup.stdin_path = input.string();
    ChildProcess child(argv, setup);
    return child.wait(std::chrono::seconds(120));
  }
  ChildResult install(std::vector<std::string> args, const std::map<std::string, std::string>& set = {}) const {
    args.push_back("--source=" + source().string());
    args.push_back("--target=" + target().string());
    return run(args, set);
  }
  ChildResult uninstall(const std::string& products) const {
    return run({"--uninstall=" + products, "--force", "--target=" + target().string()});
  }

  static TempDir* release_;
  TempDir dir;
  fs::path base_ = dir.path();  // the directory a case works in
};

TempDir* TamperedInstallTest::release_ = nullptr;

// Files below the target that make up a product, by a part of their path.
bool holds(const velmor::testing::TreeListing& tree, const std::string& part) {
  for (const auto& [path, what] : tree)
    if (path.find(part) != std::string::npos) return true;
  return false;
}

// Each case starts from an installation of Lumetra (with its 64-bit part) and
// Sylvar, with a file of the user's own in the target and one beside it, then
// tampers with it and runs the installer once; `check` looks at the outcome.
// Nothing outside the target may change, and the rerun of `again` completes.
TEST_F(TamperedInstallTest, TamperedRecordsCopiesAndLeftoversAreHandledFromOutside) {
  struct Case {
    std::string name;
    std::function<void(TamperedInstallTest&)> tamper;
    std::function<ChildResult(TamperedInstallTest&)> act;
    int status;
    std::function<void(TamperedInstallTest&, const ChildResult&)> check;
    // The case removed the whole installation: its rerun installs again before
    // the uninstall that every case ends with.
    bool removed_everything = false;
  };
  const std::vector<Case> cases = {
      {"a record section that names the target itself is never a product",
       [](TamperedInstallTest& t) {
         // The only product section: its release (10.0) would have every entry of
         // its "product directory", the target itself, removed.
         std::ofstream(t.record(), std::ios::trunc)
             << "[lumetra/..]\nproduct_name = Lumetra\nversion = 10.0\nbuild = 177\ninstanceguid = "
             << (t.target() / "lumetra/linux/instanceguid.txt").string() << "\n\n";
       },
       [](TamperedInstallTest& t) { return t.uninstall(""); }, 0,
       [](TamperedInstallTest& t, const ChildResult& r) {
         EXPECT_EQ(read_file(t.target() / "notes.txt"), "mine") << shown(r);
         EXPECT_FALSE(fs::exists(t.target() / "lumetra/linux/instanceguid.txt"));
         EXPECT_FALSE(fs::exists(t.target() / "installer"));
       },
       true},
      {"an empty record: --uninstall= finds the installation by its markers",
       [](TamperedInstallTest& t) { std::ofstream(t.record(), std::ios::trunc); },
       [](TamperedInstallTest& t) { return t.uninstall(""); }, 0,
       [](TamperedInstallTest& t, const ChildResult& r) {
         EXPECT_THAT(r.out, HasSubstr("names no product of this release"));
         EXPECT_FALSE(fs::exists(t.target() / "lumetra/linux/instanceguid.txt")) << shown(r);
         EXPECT_FALSE(fs::exists(t.target() / "lumetra/sylvar/bin/instanceguid.txt"));
         EXPECT_FALSE(holds(list_tree(t.target()), "linux64"));
         EXPECT_FALSE(fs::exists(t.target() / "installer"));
         EXPECT_EQ(read_file(t.target() / "notes.txt"), "mine");
       },
       true},
      {"a garbled record: an install without --force asks and stops",
       [](TamperedInstallTest& t) { std::ofstream(t.record(), std::ios::trunc) << "\x01\xff[lumetra\nversion\n"; },
       [](TamperedInstallTest& t) {
         return t.run({"--install=lumetra", "--source=" + source().string(), "--target=" + t.target().string()});
       },
       1,
       [](TamperedInstallTest& t, const ChildResult& r) {
         EXPECT_THAT(r.err, HasSubstr("Cannot install on top of an existing install, terminating process.")) << shown(r);
         EXPECT_TRUE(fs::exists(t.target() / "lumetra/linux/instanceguid.txt"));
         fs::remove(t.record());
       }},
      {"removing Lumetra removes the 64-bit part merged into its section",
       [](TamperedInstallTest&) {}, [](TamperedInstallTest& t) { return t.uninstall("lumetra"); }, 0,
       [](TamperedInstallTest& t, const ChildResult& r) {
         const auto tree = list_tree(t.target());
         EXPECT_FALSE(holds(tree, "linux64")) << shown(r);
         EXPECT_FALSE(holds(tree, "bin64"));
         EXPECT_FALSE(holds(tree, "lumetra_64bit"));
         EXPECT_THAT(r.out, HasSubstr("Uninstall Lumetra Subscription Edition (64-bit) have completed succesfully!"));
       }},
      {"a 64-bit part that cannot be removed fails the removal",
       [](TamperedInstallTest& t) { fs::remove(t.target() / "lumetra/.lumetra_64bit_install_files.txt"); },
       [](TamperedInstallTest& t) { return t.uninstall("lumetra"); }, 1,
       [](TamperedInstallTest& t, const ChildResult& r) {
         EXPECT_THAT(r.err, HasSubstr("Lumetra Subscription Edition (64-bit)")) << shown(r);
         // Lumetra itself is still there for the rerun to find.
         EXPECT_TRUE(fs::exists(t.target() / "lumetra/linux/instanceguid.txt"));
         // The rerun removes what the lost list cannot name by hand.
         fs::remove(t.target() / "lumetra/linux64/instanceguid64.txt");
       }},
      {"an installer copy cut short is completed by the next installation",
       [](TamperedInstallTest& t) {
         fs::remove(t.target() / "installer/velmor_installer_linux.xml");
         std::ofstream(t.target() / "installer/velmor_installer_cmd", std::ios::trunc) << "cut";
       },
       [](TamperedInstallTest& t) {
         return t.run({"--install=lumetra", "--install=sylvar", "--force", "--source=" + source().string(),
                       "--target=" + t.target().string()});
       },
       0,
       [](TamperedInstallTest& t, const ChildResult& r) {
         for (const char* name : {"velmor_installer_linux.xml", "velmor_installer_cmd"})
           EXPECT_EQ(read_file(t.target() / "installer" / name), read_file(installer_dir() / name)) << name << shown(r);
         EXPECT_THAT(read_file(t.record()), HasSubstr("[sylvar]"));
       }},
      {"device support loaded by the Lumetra shell can be removed on its own",
       [](TamperedInstallTest& t) {
         ASSERT_EQ(t.run({"--install=devices", "--families=Aster", "--force", "--source=" + source().string(),
                          "--target=" + t.target().string()})
                       .status,
                   0);
         ASSERT_TRUE(fs::exists(t.target() / "lumetra/devices/instanceguid.txt"));
       },
       [](TamperedInstallTest& t) { return t.uninstall("devices"); }, 0,
       [](TamperedInstallTest& t, const ChildResult& r) {
         EXPECT_FALSE(fs::exists(t.target() / "lumetra/devices")) << shown(r);
         EXPECT_FALSE(fs::exists(t.target() / "lumetra/.devices_install_files.txt"));
         EXPECT_FALSE(holds(list_tree(t.target() / "lumetra/common"), ".db"));
         EXPECT_TRUE(fs::exists(t.target() / "lumetra/linux/instanceguid.txt"));
       }},
  };

  int number = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    base_ = dir / ("case" + std::to_string(++number));
    dir.write("case" + std::to_string(number) + "/beside/keep.txt", "not the installer's");
    const auto base = install({"--install=lumetra", "--install=sylvar"});
    ASSERT_EQ(base.status, 0) << shown(base);
    std::ofstream(target() / "notes.txt") << "mine";
    c.tamper(*this);
    const auto before = outside_of(list_tree(base_), "target");

    const ChildResult r = c.act(*this);
    EXPECT_EQ(r.status, c.status) << shown(r);
    c.check(*this, r);
    EXPECT_EQ(outside_of(list_tree(base_), "target"), before);

    if (c.removed_everything) {
      const auto reinstalled = install({"--install=lumetra", "--install=sylvar"});
      EXPECT_EQ(reinstalled.status, 0) << shown(reinstalled);
    }
    const auto again = uninstall("");
    EXPECT_EQ(again.status, 0) << shown(again);
    EXPECT_FALSE(holds(list_tree(target()), "instanceguid")) << shown(again);
    EXPECT_EQ(read_file(target() / "notes.txt"), "mine");
  }
}

// A run stopped part-way (a product installer failed after Lumetra and Sylvar were
// in) and a rerun with a smaller selection: what the stopped run installed ends
// up in the record, so the uninstall removes it.
TEST_F(TamperedInstallTest, AStoppedRunsProductsOutsideTheNextSelectionAreRecorded) {
  const auto stopped = install({"--install=lumetra", "--install=sylvar", "--install=programmer"},
                               {{"VELMOR_SAMPLE_FAIL", "programmer"}});
  ASSERT_EQ(stopped.status, 1) << shown(stopped);
  ASSERT_TRUE(fs::exists(target() / "lumetra/sylvar/bin/instanceguid.txt"));
  ASSERT_TRUE(fs::exists(target() / ".velmor_installer_progress"));

  const auto rerun = install({"--install=lumetra"});
  ASSERT_EQ(rerun.status, 0) << shown(rerun);
  EXPECT_THAT(read_file(record()), HasSubstr("[sylvar]"));
  EXPECT_FALSE(fs::exists(target() / ".velmor_installer_progress"));

  const auto removed = uninstall("");
  ASSERT_EQ(removed.status, 0) << shown(removed);
  EXPECT_FALSE(holds(list_tree(target()), "sylvar")) << shown(removed);
}

// A source directory whose name holds double quotes runs the product installers
// inside it, never a program the quotes would make of a part of its name.
TEST_F(TamperedInstallTest, QuotesInTheSourcePathAreDataNotWords) {
  const fs::path planted = dir / "a";
  dir.write("a", "#!/bin/sh\ntouch \"$(dirname \"$0\")/planted_ran\"\n");
  fs::permissions(planted, fs::perms::owner_all);
  const fs::path quoted = dir / ("a\" --installdir \"" + (dir / "evil").string() + "\" \"b");
  fs::create_directories(quoted.parent_path());
  fs::copy(source(), quoted, fs::copy_options::recursive);

  const auto r = run({"--install=lumetra", "--source=" + quoted.string(), "--target=" + target().string()});
  EXPECT_EQ(r.status, 0) << shown(r);
  EXPECT_FALSE(fs::exists(dir / "planted_ran"));
  EXPECT_FALSE(fs::exists(dir / "evil"));
  EXPECT_TRUE(fs::exists(target() / "lumetra/linux/instanceguid.txt"));
}

// A --target the path check refuses creates nothing.
TEST_F(TamperedInstallTest, ARejectedTargetCreatesNothing) {
  for (const std::string name : {"with$dollar", "with\"quote", "with space"}) {
    const fs::path bad = dir / "targets" / name;
    const auto r = run({"--install=lumetra", "--source=" + source().string(), "--target=" + bad.string()});
    EXPECT_EQ(r.status, 1) << name << shown(r);
    EXPECT_FALSE(fs::exists(dir / "targets")) << name;
  }
}

}  // namespace
}  // namespace velmor
