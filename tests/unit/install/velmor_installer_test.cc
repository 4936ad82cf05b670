/*
 * Runs the installer against temporary directories: its construction, log, catalogues, size sums,
 * commands, the copy of itself in the target and the removal of its unpacked archive. A test fills
 * a Bench, calls host to bundle the paths, console and environment, and passes that with the
 * options to the installer. The installer keeps working with the bench's own options, so tests
 * also change or read them after construction. Results are then read from the console text, the
 * files on disk and the simulated Windows machine.
 */
#include "engine/install/velmor_installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/files/platform_facts.h"
#include "engine/platform/context.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using velmor::testing::read_file;
using velmor::testing::TempDir;

// The platform word of the machine the tests run on: a host without a simulated
// machine takes its rules.
std::string machine_platform() { return platform::machine().platform_word(); }

// An installer directory of its own, a console to read, an environment to set
// and, for the Windows rules, a simulated Windows machine.
struct Bench {
  // Comes first because the simulated machine and exe_dir are initialised from it.
  TempDir root;
  Options options;
  std::ostringstream out;
  // Looked up at the time of each query, so a variable set after host was called is still seen.
  std::map<std::string, std::string> env;
  std::shared_ptr<platform::SimulatedWindowsOsServices> windows =
      std::make_shared<platform::SimulatedWindowsOsServices>(root.str());
  std::string exe_dir = (root / "exe").string();
  // When empty, host uses a command line program name inside exe_dir.
  std::string program;

  Bench() { fs::create_directories(exe_dir); }

  // Copies exe_dir and program as they are now, so tests must set them before the call. The
  // environment lookup captures this and the terminal points at out, so the bench must stay in
  // place and outlive the installer.
  InstallerHost host(const std::string& platform = "linux") {
    InstallerHost h;
    h.exe_dir = exe_dir;
    h.executable_path = program.empty() ? exe_dir + "/velmor_installer_cmd" : program;
    h.terminal = &out;
    h.context.environment = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    // Any other platform word leaves os and files in the context at their defaults, so the code
    // then works on the real machine's files.
    if (platform == "windows") {
      h.context.os = windows;
      h.context.files = std::make_shared<velmor::testing::TestDrivesFileSystem>(root.str());
    }
    // Waits that go through the context return at once, which keeps the tests fast.
    h.context.sleep = [](std::chrono::milliseconds) {};
    return h;
  }
};

TEST(VelmorInstallerConstruction, CommandLineAlwaysGetsTheLibcurlDownloader) {
  // Without the GUI the downloader exists whatever the other flags say. With it, either use_curl
  // or NTLM proxy authentication is needed.
  const struct {
    bool gui, use_curl, ntlm;
    bool downloader;
  } cases[] = {
      {false, false, false, true},
      {true, false, false, false},
      {true, true, false, true},
      {true, false, true, true},
  };
  for (const auto& c : cases) {
    Bench b;
    b.options.gui = c.gui;
    b.options.use_curl = c.use_curl;
    b.options.proxy_type_ntlm = c.ntlm;
    VelmorInstaller installer(b.options, b.host("windows"));
    EXPECT_EQ(installer.downloader != nullptr, c.downloader) << c.gui << c.use_curl << c.ntlm;
    // The constructor writes into the caller's options: the command line switches use_curl on,
    // while the GUI leaves it as given, even in the NTLM row where a downloader exists.
    EXPECT_EQ(b.options.use_curl, c.use_curl || !c.gui);
    EXPECT_EQ(b.options.exe_dir, b.exe_dir);
    EXPECT_EQ(b.options.platform, "windows");
  }
}

TEST(VelmorInstallerLog, MasksThePasswordAndWritesTheLogFileOnceOpen) {
  Bench b;
  VelmorInstaller installer(b.options, b.host());
  installer.log("run --proxypass s3cret now");
  EXPECT_EQ(b.out.str(), "run --proxypass **** now\n");

  // The first message was logged before the file was attached. It is not kept for later, so the
  // file ends up with "second" alone.
  installer.logfile = LogFile::open((b.root / "install.log").string()).file;
  ASSERT_TRUE(installer.logfile);
  installer.log("second");
  EXPECT_EQ(b.out.str(), "run --proxypass **** now\nsecond\n");
  installer.logfile.reset();
  EXPECT_EQ(read_file(b.root / "install.log"), "second\n");
}

TEST(VelmorInstallerCatalogues, MissingOrMalformedCataloguesRaisePrintedErrors) {
  const std::string release = "release.xml";
  const std::string install = "velmor_installer_" + machine_platform() + ".xml";
  // A missing and a malformed file for each catalogue. The malformed ones close the outer element
  // while an inner one is still open. An empty content means that the file is not created.
  const struct {
    std::string file;
    std::optional<std::string> content;
    std::string error;
  } cases[] = {
      {release, std::nullopt, "Error: Cannot find {path}"},
      {release, "<r><release></r>", "Error: Could not parse {path}: "},
      {install, std::nullopt, "Error: Cannot find Velmor Installer XML file {path}"},
      {install, "<c><product key='a'></c>", "Error: Could not parse {path}: "},
  };
  for (const auto& c : cases) {
    Bench b;
    const fs::path file = fs::path(b.exe_dir) / c.file;
    if (c.content) {
      std::ofstream(file) << *c.content;
    }
    VelmorInstaller installer(b.options, b.host());
    std::string expected = c.error;
    // The 6 is the length of the {path} placeholder, which gives way to the real path of this
    // bench.
    expected.replace(expected.find("{path}"), 6, file.string());
    try {
      if (c.file == release) {
        installer.get_release_xml();
      } else {
        installer.get_install_xml();
      }
      ADD_FAILURE() << "no error for " << c.file;
    } catch (const InstallationError& e) {
      // Only the start is compared, because the parse errors go on with the parser's own detail
      // after the colon.
      EXPECT_THAT(e.what(), StartsWith(expected));
      EXPECT_EQ(b.out.str(), std::string(e.what()) + "\n");  // printed once, when raised
    }
  }
}

TEST(VelmorInstallerCatalogues, LoadedOnceUnlessAPathIsGiven) {
  Bench b;
  const fs::path catalogue = fs::path(b.exe_dir) / ("velmor_installer_" + machine_platform() + ".xml");
  std::ofstream(fs::path(b.exe_dir) / "release.xml") << "<r><release build='7' site='ex' patch_only=''/></r>";
  std::ofstream(catalogue) << "<c><product key='a'/></c>";
  const fs::path other = b.root.write("other.xml", "<c><product key='b'/></c>");
  VelmorInstaller installer(b.options, b.host());
  EXPECT_EQ(installer.get_release_info("build"), "7");
  // An attribute that is absent reads as an empty string and raises nothing.
  EXPECT_EQ(installer.get_release_info("no_such_attribute"), "");

  const Parser* first = &installer.get_install_xml();
  EXPECT_EQ(first->get_product_list(), std::vector<std::string>{"a"});
  // Replacing the file does not matter without a path: the loaded catalogue stays.
  std::ofstream(catalogue) << "<c><product key='z'/></c>";
  EXPECT_EQ(installer.get_install_xml().get_product_list(), std::vector<std::string>{"a"});
  // A path is honoured even though a catalogue is already loaded, and asking for the same path
  // again gives the same products.
  EXPECT_EQ(installer.get_install_xml(other.string()).get_product_list(), std::vector<std::string>{"b"});
  EXPECT_EQ(installer.get_install_xml(other.string()).get_product_list(), std::vector<std::string>{"b"});
}

TEST(VelmorInstallerSizes, EveryFileOfASelectedProductCountsWhetherItsPackageIsSelectedOrNot) {
  Bench b;
  const fs::path catalogue = b.root.write("c.xml", R"(<c>
    <product key="p">
      <package><title>one</title><file><filename>a</filename><size>100</size><install_size>1000</install_size></file></package>
      <package><title>two</title><file><filename>b</filename><size>200</size><install_size>2000</install_size></file></package>
    </product>
    <product key="q">
      <package><title>three</title><file><filename>c</filename><size>4000</size><install_size>9</install_size></file></package>
    </product></c>)");
  VelmorInstaller installer(b.options, b.host());
  EXPECT_EQ(installer.calculate_download_size(), 0u);  // no catalogue yet
  // The sums work on doc, which getting the catalogue does not set for this test; until it is set
  // the size is 0.
  installer.doc = &installer.get_install_xml(catalogue.string());
  InstallSelectionEntry entry;
  entry.product = "p";
  // Only package "one" is selected, yet "two" counts as well: 100 + 200 = 300 to download and 1000
  // + 2000 = 3000 installed. Product q has no entry, so its 4000 and 9 stay out.
  entry.packages = {installer.doc->get_package_node(installer.doc->get_product_node("p"), "one")};
  b.options.install_dict = {entry};
  EXPECT_EQ(installer.calculate_download_size(), 300u);
  EXPECT_EQ(installer.calculate_install_size(), 3000u);
}

TEST(VelmorInstallerExecuteCommand, LinuxRunsAnArgumentVectorAndFailsOnANonZeroStatus) {
  Bench b;
  const fs::path args_file = b.root / "args.txt";
  // The script appends each argument in brackets on a line of its own, so the file shows exactly
  // how the command was split. It ends with the status in EXIT, or 0 if that is unset. The blank
  // in its directory name makes the quotes in the command necessary.
  const fs::path script = b.root.write("My Installer/setup.run",
                                       "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\" >> '" + args_file.string() +
                                           "'; done\nexit \"${EXIT:-0}\"\n");
  fs::permissions(script, fs::perms::owner_all);
  VelmorInstaller installer(b.options, b.host());

  // No shell interprets the line: the quotes group words and disappear, while $HOME;x arrives
  // literally instead of being expanded or cut at the semicolon.
  const std::string command = "\"" + script.string() + "\" --installdir \"/opt/a b\" $HOME;x";
  installer.execute_command(command);
  EXPECT_EQ(read_file(args_file), "[--installdir]\n[/opt/a b]\n[$HOME;x]\n");
  EXPECT_THAT(b.out.str(), HasSubstr(">> Calling: " + command + "\n"));
  EXPECT_THAT(b.out.str(), HasSubstr(">> Done; return status 0\n"));

  // The quotes keep "exit 1" together as the one script argument of sh -c; the status of that
  // shell is what gets reported.
  const std::string failing = "/bin/sh -c \"exit 1\"";
  try {
    installer.execute_command(failing);
    ADD_FAILURE() << "status 1 did not raise";
  } catch (const InstallationFailure& e) {
    EXPECT_STREQ(e.what(), "Error: Command '/bin/sh -c \"exit 1\"' failed with return status '1'");
    EXPECT_THAT(b.out.str(), HasSubstr(">> Done; return status 1\n" + std::string(e.what()) + "\n"));
  }
  // A program that does not exist and a command whose quote is never closed raise the same
  // exception type as a failing status.
  EXPECT_THROW(installer.execute_command((b.root / "missing.run").string()), InstallationFailure);
  EXPECT_THROW(installer.execute_command("\"unclosed"), InstallationFailure);
}

TEST(VelmorInstallerExecuteCommand, WindowsLogsTheOutputAndOnlyAFailedStartRaises) {
  Bench b;
  VelmorInstaller installer(b.options, b.host("windows"));
  // The command did start, so its non-zero status 3010 is only logged. The same status would raise
  // under the Linux rules.
  b.windows->set_command_result({true, 3010, "extracting\ndone", "", ""});
  const std::string command = "\"C:\\dl\\setup.exe\" /S /D=C:\\velmor";
  EXPECT_NO_THROW(installer.execute_command(command));
  // Windows receives the command as one unchanged string, quotes included, not as an argument
  // vector.
  EXPECT_EQ(b.windows->command_lines_run(), std::vector<std::string>{command});
  EXPECT_EQ(b.out.str(), ">> Calling: " + command + "\nextracting\ndone\n>> Done; return status 3010\n");

  // Empties the console so that the checks below see the second run alone.
  b.out.str("");
  b.windows->set_command_result({false, -1, "", "", "The system cannot find the file specified."});
  try {
    installer.execute_command(command);
    ADD_FAILURE() << "a failed start did not raise";
  } catch (const InstallationFailure& e) {
    EXPECT_EQ(std::string(e.what()), "Error: Command '" + command +
                                         "' failed with exception: The system cannot find the file specified.");
    EXPECT_THAT(b.out.str(), HasSubstr(">> Unexpected windows error: The system cannot find the file specified.\n"));
  }
}

// Starts with everything the copy and its shortcut need: a finished installation, a target, a
// version and a program folder. Each test then takes away or changes one condition. The nested
// sub/release.xml shows whether directories are copied recursively.
struct CopyBench : Bench {
  CopyBench() {
    options.target_dir = (root / "target").string();
    options.is_install_complete = true;
    options.version = "12.1";
    options.program_folder = "Velmor 12.1 Build 177";
    std::ofstream(exe_dir + "/velmor_installer_cmd") << "program";
    fs::create_directories(exe_dir + "/sub");
    std::ofstream(exe_dir + "/sub/release.xml") << "<r/>";
  }
  // The simulated machine keeps its special folders below root, so the Start menu entry is an
  // ordinary file there. Its folder comes from program_folder and its name ends with the version.
  fs::path shortcut() const {
    return root / "AllUsersPrograms" / "Velmor 12.1 Build 177" / "Modify Velmor Tavrel Suite 12.1.lnk";
  }
};

TEST(VelmorInstallerCopyInstaller, NothingForAServicePackOrBeforeTheInstallationEnded) {
  // Variant 0 is a service pack, variant 1 an installation that has not ended. Either one alone
  // must prevent both the copy and the shortcut.
  for (int variant = 0; variant < 2; ++variant) {
    CopyBench b;
    if (variant == 0) b.options.is_service_pack = "sp1";
    if (variant == 1) b.options.is_install_complete = false;
    VelmorInstaller installer(b.options, b.host("windows"));
    installer.copy_installer();
    EXPECT_FALSE(fs::exists(b.root / "target")) << variant;
    EXPECT_FALSE(fs::exists(b.shortcut())) << variant;
  }
}

TEST(VelmorInstallerCopyInstaller, EveryInstallationMakesTheCopyCompleteAndLeavesOtherFilesAlone) {
  CopyBench b;
  // The record of the installation the installer was started from, and a record
  // writer's leftover, are not the installer.
  std::ofstream(b.exe_dir + "/velmor_installer.ini") << "[lumetra]\n";
  std::ofstream(b.exe_dir + "/.velmor_installer.ini.new-42-0000abcd") << "half";
  // The machine's rules; Windows' with a simulated Start menu, so that no test
  // leaves an entry in the real one.
  const std::string platform = machine_platform();
  VelmorInstaller installer(b.options, b.host(platform));
  installer.copy_installer();
  const fs::path copy = b.root / "target/installer";
  EXPECT_EQ(read_file(copy / "sub/release.xml"), "<r/>");
  EXPECT_EQ(read_file(copy / "velmor_installer_cmd"), "program");
  EXPECT_FALSE(fs::exists(copy / "velmor_installer.ini"));
  EXPECT_FALSE(fs::exists(copy / ".velmor_installer.ini.new-42-0000abcd"));
  // Only Windows has a Start menu entry that modifies the installation.
  EXPECT_EQ(fs::exists(b.root / "AllUsersPrograms" / "Velmor 12.1 Build 177"), is_windows(platform));

  // A copy cut short by a killed run: a file missing, one truncated, one that
  // differs in its contents; the record the installation wrote meanwhile stays.
  fs::remove(copy / "sub/release.xml");
  // Opening with trunc leaves three bytes of the original seven, so a copy that skipped files
  // merely because they exist would keep the damaged one.
  std::ofstream(copy / "velmor_installer_cmd", std::ios::trunc) << "pro";
  std::ofstream(copy / "velmor_installer.ini", std::ios::binary) << "[lumetra]\nversion = 12.1\n";
  std::ofstream(b.exe_dir + "/extra") << "new file";
  b.options.update_mode = true;  // also an installation over an earlier one
  installer.copy_installer();
  EXPECT_EQ(read_file(copy / "sub/release.xml"), "<r/>");
  EXPECT_EQ(read_file(copy / "velmor_installer_cmd"), "program");
  EXPECT_EQ(read_file(copy / "extra"), "new file");
  EXPECT_EQ(read_file(copy / "velmor_installer.ini"), "[lumetra]\nversion = 12.1\n");
  // No temporary name may remain in the copy, neither one taken over from the source directory nor
  // one from writing the files.
  for (const auto& entry : fs::recursive_directory_iterator(copy))
    EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
}

TEST(VelmorInstallerCopyInstaller, ACopyDirectoryThatIsALinkIsNotWrittenThrough) {
  CopyBench b;
  const fs::path elsewhere = b.root / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(b.root / "target");
  // The place of the copy is taken by a link to another directory. Following it would put the
  // installer's files there, outside the target.
  fs::create_directory_symlink(elsewhere, b.root / "target/installer");
  VelmorInstaller installer(b.options, b.host());
  installer.copy_installer();
  // The refusal shows up as a log line and not as an exception, so the call above returns normally
  // and the linked directory stays empty.
  EXPECT_TRUE(fs::is_empty(elsewhere));
  EXPECT_THAT(b.out.str(), HasSubstr("Could not copy the installer to"));
}

TEST(VelmorInstallerCopyInstaller, WindowsCreatesTheModifyShortcutAlsoOverAnExistingCopy) {
  CopyBench b;
  // The copy directory exists beforehand, which must not keep the shortcut from being created.
  fs::create_directories(b.root / "target/installer");
  VelmorInstaller installer(b.options, b.host("windows"));
  installer.copy_installer();
  const auto link = platform::SimulatedWindowsOsServices::read_shortcut(b.shortcut().string());
  ASSERT_TRUE(link) << b.out.str();
  // Joined with a backslash by the Windows rules, although the target itself is a path of the host
  // and may contain slashes.
  const std::string destination = b.options.target_dir.value() + "\\installer";
  EXPECT_EQ(link->target, destination + "\\velmor_installer_gui.exe");
  EXPECT_EQ(link->arguments, " --gui --update");

  // In update mode the shortcut of the earlier installation stays as it is.
  fs::remove(b.shortcut());
  b.options.update_mode = true;
  installer.copy_installer();
  EXPECT_FALSE(fs::exists(b.shortcut()));
}

TEST(VelmorInstallerCopyInstaller, ShortcutIsSkippedWithALogLineWithoutAStartMenuOrProgramFolder) {
  // Variant 0 has no Start menu folder, variant 1 no program folder, and variant 2 is a standalone
  // installation of "devices". None of them gets a shortcut, but the copy itself is made in all
  // three.
  for (int variant = 0; variant < 3; ++variant) {
    CopyBench b;
    if (variant == 0) b.windows->set_special_folder("AllUsersPrograms", std::nullopt);
    if (variant == 1) b.options.program_folder.reset();
    if (variant == 2) {
      b.options.standalone = true;
      b.options.install = {"devices"};
    }
    VelmorInstaller installer(b.options, b.host("windows"));
    EXPECT_NO_THROW(installer.copy_installer());
    EXPECT_FALSE(fs::exists(b.shortcut())) << variant;
    // The standalone variant is left out because no log line is required of it.
    if (variant < 2) {
      EXPECT_THAT(b.out.str(), HasSubstr("Modify Tavrel shortcut is not created")) << variant;
    }
    EXPECT_TRUE(fs::exists(b.root / "target/installer")) << variant;
  }
}

// An unpacked self-extracting installer: <root>/unpacked/bin/x/<program>.
struct UnpackedBench : Bench {
  fs::path unpacked = root / "unpacked";
  // The variable that names the user's home directory on the machine.
  std::string home_variable = is_windows(machine_platform()) ? "USERPROFILE" : "HOME";
  UnpackedBench() {
    exe_dir = (unpacked / "bin" / "x").string();
    fs::create_directories(exe_dir);
    // The program has to lie below unpacked, because the cleanup refuses a directory that does not
    // hold it.
    program = (fs::path(exe_dir) / "velmor_installer_gui").string();
    std::ofstream(program) << "program";
    env[home_variable] = (root / "home").string();
  }
};

TEST(VelmorInstallerCleanupTempArchiveDir, LinuxRemovesTheUnpackedDirectory) {
  UnpackedBench b;
  VelmorInstaller installer(b.options, b.host());
  installer.cleanup_temp_archive_dir();
  EXPECT_FALSE(fs::exists(b.unpacked));
  EXPECT_TRUE(fs::exists(b.root.path()));
}

TEST(VelmorInstallerCleanupTempArchiveDir, NeverRemovesHomeOrADirectoryThatDoesNotHoldTheProgram) {
  // Variant 0 makes the unpacked directory the user's home. Variant 1 puts the program somewhere
  // else, so the directory derived from exe_dir does not contain it. Both must leave the files
  // alone and say so on the console.
  for (int variant = 0; variant < 2; ++variant) {
    UnpackedBench b;
    if (variant == 0) b.env[b.home_variable] = b.unpacked.string();
    if (variant == 1) b.program = (b.root / "elsewhere" / "velmor_installer_gui").string();
    VelmorInstaller installer(b.options, b.host());
    installer.cleanup_temp_archive_dir();
    EXPECT_TRUE(fs::exists(fs::path(b.exe_dir) / "velmor_installer_gui")) << variant;
    EXPECT_THAT(b.out.str(), StartsWith(">>> Not removing the extracted installer directory " + b.unpacked.string()))
        << variant;
  }
}

TEST(VelmorInstallerCleanupTempArchiveDir, WindowsLeavesAHiddenSelfDeletingBatchFile) {
  UnpackedBench b;
  b.env["TMP"] = (b.root / "tmp").string();
  fs::create_directories(b.root / "tmp");
  // These paths are set after the bench created its directories and serve only as text for the
  // batch file; the test creates nothing under them.
  b.exe_dir = "C:\\Temp\\unpacked\\bin\\x";
  b.program = "C:\\Temp\\unpacked\\bin\\x\\velmor_installer_gui.exe";
  VelmorInstaller installer(b.options, b.host("windows"));
  installer.cleanup_temp_archive_dir();
  const std::string batch = b.env["TMP"] + "\\uninstall.bat";
  // A running program cannot be deleted on Windows, so the removal is left to a batch file that
  // outlives the installer. With 30 pings about a second apart it waits roughly half a minute,
  // then removes the directory and finally itself.
  EXPECT_EQ(read_file(b.root / "tmp/uninstall.bat"),
            "@echo off\r\nping -n 30 127.0.0.1>nul\r\nrmdir /s /q \"C:\\Temp\\unpacked\"\r\ndel \"" + batch + "\"");
  const auto started = b.windows->started_programs();
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].argv, std::vector<std::string>{batch});
  // It runs in TMP, outside the directory it removes, because Windows does not remove a directory
  // that is some process's current one.
  EXPECT_EQ(started[0].working_dir, b.env["TMP"]);
}

TEST(VelmorInstallerCleanupTempArchiveDir, WindowsNeverTargetsADriveRootOrTheUserProfile) {
  // Two levels up, the first case gives the drive root C:\, the second the user profile in a
  // different letter case, and the third the root of a network share. In each case the program
  // lies in the directory, so that check alone would not stop the removal.
  const struct {
    std::string exe_dir, program, profile;
  } cases[] = {
      {"C:\\bin\\x", "C:\\bin\\x\\setup.exe", "C:\\Users\\me"},
      {"C:\\Users\\Me\\bin\\x", "C:\\Users\\Me\\bin\\x\\setup.exe", "c:\\users\\me"},
      {"\\\\server\\share\\bin\\x", "\\\\server\\share\\bin\\x\\setup.exe", "C:\\Users\\me"},
  };
  for (const auto& c : cases) {
    UnpackedBench b;
    b.env["TMP"] = (b.root / "tmp").string();
    fs::create_directories(b.root / "tmp");
    b.env["USERPROFILE"] = c.profile;
    b.exe_dir = c.exe_dir;
    b.program = c.program;
    VelmorInstaller installer(b.options, b.host("windows"));
    installer.cleanup_temp_archive_dir();
    // Neither the batch file nor a started process may exist, since a batch file left behind could
    // still be run later.
    EXPECT_FALSE(fs::exists(b.root / "tmp/uninstall.bat")) << c.exe_dir;
    EXPECT_TRUE(b.windows->started_programs().empty()) << c.exe_dir;
    EXPECT_THAT(b.out.str(), HasSubstr(">>> Not removing")) << c.exe_dir;
  }
}

}  // namespace
}  // namespace velmor
