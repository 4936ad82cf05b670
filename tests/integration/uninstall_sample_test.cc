// Uninstallation of installations made by the sample release's stand-in product
// installers: the whole temporary tree is listed before the installation and after
// the uninstallation, and must be the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/uninstall/uninstaller_wrapper.h"
#include "support/child_run.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"
#include "support/tree_listing.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor::testing::list_tree;
using velmor::testing::run_child;
using velmor::testing::TempDir;

class UninstallSampleTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    release_ = new TempDir;
    const auto run = run_child({VELMOR_SOURCE_DIR "/scripts/build-sample-release.sh", release_->str()});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  static void TearDownTestSuite() {
    delete release_;
    release_ = nullptr;
  }
  static fs::path source() { return release_->path() / "source" / "linux"; }

  void install(const std::string& installer) {
    const auto run = run_child({"/bin/sh", (source() / installer).string(), "--mode", "unattended",
                                "--installdir", (dir / "target").string()});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
  }

  static TempDir* release_;
  TempDir dir;
};

TempDir* UninstallSampleTest::release_ = nullptr;

// Without a record the installation is found by the catalogue's markers, which
// both editions of Lumetra and of its 64-bit part share: only the edition there
// is removed, with its 64-bit part, and nothing is reported as failed.
TEST_F(UninstallSampleTest, RemovingEveryInstalledProductLeavesTheTreeAsItWas) {
  struct Case {
    std::string name;
    std::vector<std::string> installers;  // relative to the source, in order
    std::vector<std::string> removed;     // display names of the products removed
  };
  const Case cases[] = {
      {"subscription edition and Sylvar",
       {"lumetra/LumetraSetup-12.1.0.177-linux.run", "sylvar/SylvarSetup-12.1.0.177-linux.run"},
       {"Lumetra Subscription Edition", "Sylvar DSP Builder"}},
      {"web edition with its 64-bit part",
       {"lumetra_free/LumetraWebSetup-12.1.0.177-linux.run", "lumetra_free/LumetraWeb64Setup-12.1.0.177-linux.run"},
       {"Lumetra Web Edition (64-bit)", "Lumetra Web Edition"}},
  };
  const Parser catalogue((release_->path() / "installer/velmor_installer_linux.xml").string());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir / "target");
    dir.write("outside/secret.txt", "secret");
    dir.write("target/lumetra/notes.txt", "the user's own file in the product directory");
    const auto before = list_tree(dir.path());
    for (const std::string& installer : c.installers) install(installer);
    ASSERT_TRUE(fs::exists(dir / "target/lumetra/linux/instanceguid.txt"));

    Options options;
    options.doc = &catalogue;
    options.version = "12.1";
    options.build = "177";
    options.target_dir = (dir / "target").string();
    options.force = true;
    std::ostringstream console;
    ConsoleLogger logger(false, console, velmor::testing::context_with_environment({}));
    UninstallerWrapper wrapper(options, (dir / "target").string(), logger, nullptr, FrontEnd::command_line);
    const auto [ok, text] = wrapper.run_command_line_uninstall();
    EXPECT_TRUE(ok) << text << console.str();
    EXPECT_EQ(list_tree(dir.path()), before) << console.str();
    for (const std::string& name : c.removed)
      EXPECT_NE(console.str().find("Uninstall " + name + " have completed succesfully!"), std::string::npos)
          << name << console.str();
    EXPECT_EQ(console.str().find("have failed!"), std::string::npos) << console.str();
  }
}

}  // namespace
}  // namespace velmor
