/*
 * Runs cleanup_installer_dir and report_uninstall on a throwaway directory tree and checks what
 * stays on disk, which programs were started and what the terminal was told. A test builds an
 * Installation, adjusts its options, variables or files, and passes the result of host() to a
 * VelmorInstaller. That host points back at the fixture's output stream and variables, so the
 * Installation has to outlive the installer. Windows behaviour is simulated below the same
 * temporary root, which lets a path such as C:\velmor be used on any machine.
 */
#include "engine/web/installer_cleanup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/platform/simulated_windows_os_services.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using velmor::testing::read_file;
using velmor::testing::TempDir;

// An installation to clean up; reporting is not allowed, so nothing is posted.
struct Installation {
  TempDir root;
  Options options;
  std::ostringstream out;
  // The only variables the installer gets to see through the host; a name not entered here reads
  // as unset, whatever the real environment holds.
  std::map<std::string, std::string> env;
  // Needs root.str(), so it has to stay declared after root: members are initialised in the order
  // of their declaration.
  std::shared_ptr<platform::SimulatedWindowsOsServices> windows =
      std::make_shared<platform::SimulatedWindowsOsServices>(root.str());
  std::string exe_dir = (root / "exe").string();
  fs::path target = root / "velmor";

  // The version is part of the log's file name, so the two have to change together. The downloader
  // is written under both its names, which lets the one fixture serve either platform.
  Installation() {
    options.version = "12.1";
    root.write("exe/lumetra_dl", "");
    root.write("exe/lumetra_dl.exe", "");
    root.write("velmor/installer/velmor_installer_cmd", "program");
    root.write("velmor/velmor_installer_12.1.log", "log");
    root.write("velmor/velmor_inspector.log.zip", "zip");
  }

  InstallerHost host(const std::string& platform) {
    InstallerHost h;
    h.exe_dir = exe_dir;
    h.terminal = &out;
    // Looks the name up at each call instead of copying the map, so a variable set after host()
    // still counts. It captures this, so the fixture must not be moved or destroyed while the host
    // is in use.
    h.context.environment = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    // Any other word, "linux" included, leaves the host's default system services and file system
    // in place.
    if (platform == "windows") {
      h.context.os = windows;
      h.context.files = std::make_shared<velmor::testing::TestDrivesFileSystem>(root.str());
    }
    return h;
  }
};

TEST(CleanupInstallerDir, LinuxRemovesTheInstallerFilesAndAnEmptyTarget) {
  // The first round leaves nothing in the target, which therefore goes too; in the second
  // user_project.txt keeps it, so the target exists exactly when other_files is true.
  for (bool other_files : {false, true}) {
    Installation i;
    if (other_files) i.root.write("velmor/user_project.txt", "keep");
    VelmorInstaller installer(i.options, i.host("linux"));
    InstallationConfigData record(i.options);
    cleanup_installer_dir(installer, i.target.string(), record);
    EXPECT_FALSE(fs::exists(i.target / "installer"));
    EXPECT_FALSE(fs::exists(i.target / "velmor_installer_12.1.log"));
    EXPECT_FALSE(fs::exists(i.target / "velmor_inspector.log.zip"));
    EXPECT_EQ(fs::exists(i.target), other_files);
    EXPECT_THAT(i.out.str(), HasSubstr(">>> Removing " + (i.target / "installer").string() + " ... \n"));
  }
}

TEST(CleanupInstallerDir, WindowsRemovesTheShortcutAndLeavesASelfDeletingBatchFile) {
  Installation i;
  // The script's contents and the report's progress are expected as DEBUG lines further down, so
  // debug has to be on before the cleanup.
  i.options.debug = true;
  i.env["TEMP"] = (i.root / "tmp").string();
  fs::create_directories(i.root / "tmp");
  const fs::path folder = i.root / "AllUsersPrograms" / "Velmor 12.1 Build 177";
  i.root.write("AllUsersPrograms/Velmor 12.1 Build 177/Modify Velmor Tavrel Suite 12.1.lnk", "link");
  VelmorInstaller installer(i.options, i.host("windows"));
  InstallationConfigData record(i.options);
  // Has to be the name of the directory made above, since that is where the shortcut is looked
  // for.
  record.set_config_data(SECTION, "program_folder", "Velmor 12.1 Build 177");

  const std::string target = "C:\\velmor";
  cleanup_installer_dir(installer, target, record);
  EXPECT_FALSE(fs::exists(folder));
  const std::string batch = i.env["TEMP"] + "\\uninstall.bat";
  // The 30 pings go out about a second apart and so delay the deletions by about 29 seconds, time
  // for the installer to end and free its files. The last rmdir has no /s, so a target that still
  // holds other files survives. The batch file deletes itself last, as nothing after that line
  // could be read.
  const std::string script =
      "@echo off\r\nping -n 30 127.0.0.1>nul\r\nrmdir /s /q \"C:\\velmor\\installer\"\r\n"
      "del \"C:\\velmor\\velmor_installer_12.1.log\"\r\nrmdir /q \"C:\\velmor\"\r\ndel \"" + batch + "\"";
  EXPECT_EQ(read_file(i.root / "tmp" / "uninstall.bat"), script);
  const auto started = i.windows->started_programs();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].argv, std::vector<std::string>{batch});
  EXPECT_EQ(started[0].working_dir, i.env["TEMP"]);
  EXPECT_THAT(i.out.str(), HasSubstr(">>> Removing Modiy Tavrel shortcut : "));
  EXPECT_THAT(i.out.str(), HasSubstr(">>> Creating windows self destruct batch file : " + batch + "\n"));
  EXPECT_THAT(i.out.str(), HasSubstr("DEBUG: Script contents :\nDEBUG: @echo off\n"));
  EXPECT_THAT(i.out.str(), HasSubstr("DEBUG: Report uninstall to www.velmor.example"));
  EXPECT_THAT(i.out.str(), HasSubstr("DEBUG: Installation report was disabled. Skip this process.\n"));
}

TEST(CleanupInstallerDir, WindowsWithoutProgramFolderSkipsTheShortcutButStillCleansUp) {
  Installation i;
  // Only TMP is set here, so the batch file can be found below it only if TMP is used when TEMP is
  // missing.
  i.env["TMP"] = (i.root / "tmp").string();
  fs::create_directories(i.root / "tmp");
  VelmorInstaller installer(i.options, i.host("windows"));
  InstallationConfigData record(i.options);
  cleanup_installer_dir(installer, "C:\\velmor", record);
  EXPECT_THAT(i.out.str(), HasSubstr("no Modify Tavrel shortcut to remove"));
  EXPECT_TRUE(fs::exists(i.root / "tmp" / "uninstall.bat"));
  EXPECT_EQ(i.windows->started_programs().size(), 1u);
}

TEST(ReportUninstall, AMissingToolIsAResultNotAnError) {
  Installation i;
  fs::remove(i.root / "exe" / "lumetra_dl");
  fs::remove(i.root / "exe" / "lumetra_dl.exe");
  // With feedback off the report is skipped, as the debug text of the Windows test shows, and the
  // missing tool would not be noticed.
  i.options.allow_feedback = true;
  VelmorInstaller installer(i.options, i.host("linux"));
  const ReportResult result = report_uninstall(installer, "");
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.text, "Error: could not find 'lumetra_dl' executable");
}

}  // namespace
}  // namespace velmor
