#include "engine/console/preflight_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "engine/platform/simulated_windows_os_services.h"
#include "support/temp_dir.h"
#include "support/tree_listing.h"

namespace velmor {
namespace {

using ::testing::HasSubstr;
using velmor::testing::TempDir;

// A Windows installer directory, a local source of one product and a drive C on
// the simulated platform, whose free space the test sets. The installer directory is
// on the simulated drive too, as the run names it in the Windows form.
TEST(PreflightCheck, TooLittleFreeSpaceFailsTheDiskSpaceCheckAlone) {
  TempDir root;
  root.write("drives/C/inst/lumetra_dl.exe", "");
  root.write("drives/C/inst/release.xml", R"(<velmor_release><release patch_only="" site="ex" build="1"/></velmor_release>)");
  root.write("drives/C/inst/velmor_installer_windows.xml",
             R"(<velmor_installer platform="windows"><product key="tool" name="Tool" version="1.0" build="1">
                <instanceguid>tool/guid.txt</instanceguid><package><title>Tool</title><file><path>tool</path>
                <filename>ToolSetup.exe</filename><format>exe</format><size>4</size>
                <install_size>5000000</install_size></file></package></product></velmor_installer>)");
  root.write("drives/C/src/windows_installer/tool/tool.xml",
             R"(<velmor_installer><product key="tool" name="Tool"><package><title>Tool</title><file>
                <path>tool</path><filename>ToolSetup.exe</filename><size>4</size></file></package></product>
                </velmor_installer>)");
  root.write("drives/C/src/tool/ToolSetup.exe", "1234");
  auto windows = std::make_shared<platform::SimulatedWindowsOsServices>(root.str());

  struct Case {
    std::uint64_t free;
    int status;
    std::string disk_line;
  };
  for (const Case& c : {Case{1000, 1,
                             "FAIL disk space: Error : Not enough disk space to install selected items into "
                             "'C:\\velmor'. Required disk space : "},
                        Case{50'000'000, 0, "PASS disk space"}}) {
    SCOPED_TRACE(c.free);
    windows->set_free_disk_space(c.free);
    Options options;
    options.install = {"tool"};
    options.installer_dir = "C:\\src";
    options.target_dir = "C:\\velmor";
    InstallerHost host;
    host.exe_dir = "C:\\inst";
    host.context.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    host.context.os = windows;
    host.context.files = std::make_shared<platform::SimulatedWindowsFileSystem>(root.str() + "/drives");
    const auto before = velmor::testing::list_tree(root.path());
    std::ostringstream out;
    EXPECT_EQ(run_preflight_check(options, out, nullptr, host), c.status) << out.str();
    EXPECT_THAT(out.str(), HasSubstr("\n" + c.disk_line));
    // Every other check passes (or does not apply to a local run).
    EXPECT_EQ(out.str().find("FAIL "), out.str().find("FAIL disk space")) << out.str();
    EXPECT_EQ(velmor::testing::list_tree(root.path()), before) << "the check left something behind";
  }
}

}  // namespace
}  // namespace velmor
