// Runs the built installer from an installer directory of its own, as a user would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "support/child_run.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using velmor::testing::ChildResult;
using velmor::testing::TempDir;

// An installer directory: the executable with the files shipped beside it, the
// windowed program that runs its wizard among them.
class InstallerDir {
 public:
  InstallerDir() {
    const fs::path bin = VELMOR_BIN_DIR;
    fs::copy_file(bin / "velmor_installer_cmd", exe());
    fs::copy_file(fs::path(VELMOR_GUI_PROGRAM_DIR) / "velmor_installer_gui", dir_ / "velmor_installer_gui");
    fs::copy_file(bin / "velmor_installer_linux.xml", dir_ / "velmor_installer_linux.xml");
    fs::copy_file(bin / "release.xml", dir_ / "release.xml");
    dir_.write("version.txt", "  12.1.0.177\n");
    // Its presence is what counts: MissingOrBrokenShippedFiles removes it and expects the wizard
    // run to be refused.
    dir_.write("lumetra_dl", "#!/bin/false\n");
  }
  fs::path exe() const { return dir_ / "velmor_installer_cmd"; }
  const TempDir& dir() const { return dir_; }

  // Runs the copied executable, not the one in the build directory, so that it finds the shipped
  // files of this object beside it. `set` adds variables for a single run.
  ChildResult run(const std::vector<std::string>& args,
                  std::map<std::string, std::string> set = {}) const {
    std::vector<std::string> argv = {exe().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // A predictable environment: no temporary directory and no switches from outside.
    // No display either: the wizard must say that it needs one.
    return velmor::testing::run_child(argv, set,
                                      {"TMP", "TEMP", "VINST_TEST", "VINST_DEBUG", "COLUMNS", "DISPLAY",
                                       "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
  }

 private:
  // Holds the copies, so the object has to stay alive while a child runs from it.
  TempDir dir_;
};

TEST(InstallerCommandLine, HelpVersionAndNoArguments) {
  InstallerDir installer;
  auto help = installer.run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, StartsWith("Usage: velmor_installer_cmd [options]\n"
                                   "Velmor Software Installer command-line 12.1.0.177\n\nOptions:\n"));
  // The families come from the catalogue beside the executable.
  EXPECT_THAT(help.out, HasSubstr("Legal values include:"));
  EXPECT_THAT(help.out, HasSubstr("  --check "));
  EXPECT_THAT(help.out, HasSubstr("  --status-fd=STATUS_FD"));

  auto version = installer.run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "12.1.0.177\n");

  auto none = installer.run({});
  // A call without arguments prints the same text as --help, also on standard output, but counts
  // as a failure.
  EXPECT_EQ(none.status, 1);
  EXPECT_EQ(none.out, help.out);
}

TEST(InstallerCommandLine, UnusableCommandLineEndsWithStatusTwo) {
  InstallerDir installer;
  // The reasons are matched from their beginning and may go on, so the ambiguous "--pro" need not
  // list its candidates here.
  for (const auto& [arg, reason] :
       std::vector<std::pair<std::string, std::string>>{
           {"--bogus", "no such option: --bogus"},
           {"--pro=x", "ambiguous option: --pro"},
           {"--target", "--target option requires 1 argument"},
           // A flag given a value, --version and its abbreviations included.
           {"--version=1", "--version option does not take a value"},
           {"--vers=x", "--version option does not take a value"}}) {
    auto r = installer.run({arg});
    EXPECT_EQ(r.status, 2) << arg;
    // Usage errors leave standard output empty, so a caller that reads it never mistakes the usage
    // text for a result.
    EXPECT_EQ(r.out, "") << arg;
    EXPECT_THAT(r.err, StartsWith("Usage: velmor_installer_cmd [options]\n")) << arg;
    EXPECT_THAT(r.err, HasSubstr("\n\nvelmor_installer_cmd: error: " + reason)) << arg;
  }
}

TEST(InstallerCommandLine, StatusDescriptorThatCannotTakeLinesIsAUsageError) {
  InstallerDir installer;
  // Standard input is /dev/null opened for reading; 57 is not open in the child.
  for (const auto& [value, reason] : std::vector<std::pair<std::string, std::string>>{
           {"x", "option --status-fd: invalid file descriptor 'x': a number from 0 to 2147483647 is expected"},
           {"-1", "option --status-fd: invalid file descriptor '-1'"},
           {"", "option --status-fd: invalid file descriptor ''"},
           {"2147483648", "option --status-fd: invalid file descriptor '2147483648'"},
           {"57", "option --status-fd: file descriptor 57 is not open"},
           {"0", "option --status-fd: file descriptor 0 is not open for writing"}}) {
    // The values cover both ends of the range: -1 lies just below it, and 2147483648 is one more
    // than the largest number allowed. The number 57 is in range but not open, and 0 is open but
    // only for reading, so each fails at a later check.
    auto r = installer.run({"--all", "--status-fd=" + value});
    EXPECT_EQ(r.status, 2) << value;
    EXPECT_EQ(r.out, "") << value;
    EXPECT_THAT(r.err, HasSubstr("\n\nvelmor_installer_cmd: error: " + reason)) << value;
  }
  // Standard error takes lines: the run goes on to its own validation.
  auto usable = installer.run({"--force", "--status-fd=2"});
  // Status 1 instead of 2 shows that the descriptor was accepted and that the run failed at the
  // next stage, the missing product choice.
  EXPECT_EQ(usable.status, 1);
  EXPECT_EQ(usable.out, "Error: Insufficient arguments; either --all or --install=INSTALL options are required.\n\n");
  // Descriptor 2 is standard error itself, so the status lines land in the captured `err`. Even a
  // run that fails validation ends with a summary, and it carries the exit status.
  EXPECT_THAT(usable.err, HasSubstr("\"event\":\"summary\""));
  EXPECT_THAT(usable.err, HasSubstr("\"exit_status\":1"));

  // The preflight check tells of every check there too, in the order it prints them.
  TempDir target;
  // The installer's own directory exists but is no installation source, so the check ends with
  // status 1. That does not matter here, as only the reported names are compared.
  auto checked = installer.run({"--check", "--install=lumetra", "--source=" + installer.dir().str(),
                                "--target=" + (target / "t").string(), "--status-fd=2"});
  EXPECT_EQ(checked.status, 1);
  // `printed` takes the check names from the readable output and `told` takes them from the status
  // lines; both keep their order.
  std::vector<std::string> printed, told;
  std::istringstream out(checked.out), err(checked.err);
  // Lines beginning with "CHECK " are skipped. In the others the name starts at index 5 and ends
  // before the first colon: with the colon at index 9, the name is the four characters from 5 to
  // 8.
  for (std::string line; std::getline(out, line);)
    if (line.rfind("CHECK ", 0) != 0) printed.push_back(line.substr(5, line.find(':') - 5));
  for (std::string line; std::getline(err, line);) {
    if (line.find("\"event\":\"check\"") == std::string::npos) continue;
    // The search text "name":" is 8 characters long with its quotes, so `at` is the first
    // character of the value, which runs up to the next quote.
    const std::size_t at = line.find("\"name\":\"") + 8;
    told.push_back(line.substr(at, line.find('"', at) - at));
  }
  EXPECT_EQ(told, printed);
  // The fixed count also keeps the comparison above from passing with two empty lists. A new check
  // has to be added to this number.
  EXPECT_EQ(printed.size(), 11u) << checked.out;
  EXPECT_THAT(checked.err, HasSubstr("\"result\":\"checked\""));
}

TEST(InstallerCommandLine, ValidationRulesInOrder) {
  InstallerDir installer;
  const std::string src = installer.dir().str();  // an existing directory
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // Several cases break more than one rule, and the expected text shows which rule comes first.
  // With equal --target and --temp and a missing --test file, the message is about the paths, so
  // the paths are compared before the test file is looked at. Moving a rule in the installer can
  // change these results.
  const std::vector<Case> cases = {
      {{"--standalone"}, "Error: Please specify a product for standalone installer.\n"},
      {{"--standalone", "--install=devices", "--install=lumetra"},
       "Error: Only one product is allow for standalone installer.\n"},
      {{"--force"},
       "Error: Insufficient arguments; either --all or --install=INSTALL options are required.\n\n"},
      {{"--all", "--net", "--source=" + src},
       "Error: Cannot specify both --net and --source=INSTALLER_DIR options at the same time.\n\n"},
      {{"--all", "--download_only", "--source=" + src},
       "Error: Cannot specify both --net and --source=INSTALLER_DIR options at the same time.\n\n"},
      {{"--all", "--temp=relative/dir", "--target=/opt/x"},
       "Error: Specify an absolute path name. The Velmor Installer does not support relative path "
       "names.\n"},
      {{"--all", "--temp=/opt/my dir", "--target=/opt/x"},
       "Error: The path name '/opt/my dir' contains an illegal character.\nSpecify a path name "
       "without the character: space.\n"},
      {{"--install=lumetra", "--source=/missing", "--target=/opt/x"},
       "Error: --source must refer a dir containing installation files. /missing does not exist.\n\n"},
      {{"--all"}, "Error: --target=TARGET_DIR is required.\n\n"},
      {{"--all", "--target=/a", "--temp=/a"}, "Error: --target and --temp must be DIFFERENT paths.\n\n"},
      {{"--all", "--target=/a", "--temp=/a", "--test=/missing.ini"},
       "Error: --target and --temp must be DIFFERENT paths.\n\n"},
      {{"--gui", "--test=/missing.ini"},
       "Error: Please specify a valid configurations file for automated UI test.\n\n"},
  };
  for (const auto& c : cases) {
    auto r = installer.run(c.args);
    // Validation errors end with status 1 and go to standard output, unlike the usage errors
    // above, which end with 2 and go to standard error.
    EXPECT_EQ(r.status, 1) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
    EXPECT_EQ(r.err, "") << c.args[0];
  }
}

// This message serves as proof that a run got as far as the wizard, since run() removes the
// display variables and no window can open.
const std::string kNoDisplay =
    "Error: The wizard needs a display: DISPLAY is not set. Run it on a desktop, or use the command-line "
    "installer.\n";

TEST(InstallerCommandLine, WizardRunsReachTheWindowedProgramWhichNeedsADisplay) {
  InstallerDir installer;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Three ways to ask for the wizard: directly, with --dvd, and with --standalone and exactly one
  // product, which passes the rules tested above.
  const std::vector<Case> cases = {
      {{"--gui"}, kNoDisplay},
      {{"--dvd"}, kNoDisplay},
      {{"--standalone", "--install=lumetra"}, kNoDisplay},
  };
  for (const auto& c : cases) {
    auto r = installer.run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    // The missing display is reported on standard error, while the validation errors went to
    // standard output.
    EXPECT_EQ(r.out, "") << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
  }
}

TEST(InstallerCommandLine, ValidRunsWithoutTheWizardReachTheCommandLineInstaller) {
  InstallerDir installer;
  TempDir target;
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The executable lies directly in the installer directory, so the installation is taken to be
  // the directory above it. With the installer in /tmp/abc, the catalogue is looked for in
  // /tmp/installer.
  const std::string parent = installer.dir().path().parent_path().string();
  const std::vector<Case> cases = {
      // The installer directory is no installer source.
      {{"--install=lumetra", "--source=" + installer.dir().str(), "--target=" + (target / "x").string()},
       "Error: The directory '" + installer.dir().str() + "' does not contain Lumetra Subscription Edition"},
      // Without --target the installation is the one the installer was copied into.
      {{"--uninstall="},
       "Error: Cannot find Velmor Installer XML file : " + parent + "/installer/velmor_installer_linux.xml \n"
       "Please specify --target=INSTALL_DIR with valid install directory.\n"},
  };
  for (const auto& c : cases) {
    auto r = installer.run(c.args);
    EXPECT_EQ(r.status, 1) << c.args[0];
    // The banner shows that validation was passed and the command-line installer took over; both
    // runs then fail in it, for lack of a usable source or installation.
    EXPECT_THAT(r.out, HasSubstr("VELMOR SOFTWARE INSTALLER (version 12.1.0.177)")) << c.args[0];
    // Just the beginning is compared, as the first message goes on after the product's name.
    EXPECT_THAT(r.err, StartsWith(c.err)) << c.args[0];
  }
}

TEST(InstallerCommandLine, InspectWritesTheArchiveIntoTheTarget) {
  InstallerDir installer;
  TempDir target;
  // This file gives the inspector something to list, and further down it serves as a target that
  // is not a directory.
  target.write("bin/tool", "x");
  auto r = installer.run({"--inspect", "--target=" + target.str()});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, "");  // only the stand-alone tool reports progress
  // The archive goes into the target here, whereas the stand-alone tool writes it into its working
  // directory.
  EXPECT_TRUE(fs::is_regular_file(target / "velmor_inspector.log.zip"));
  EXPECT_FALSE(fs::exists(target / "inspector_files"));

  // With --debug an error of the preparation ends the run: here the result folder
  // cannot be made below a target that is a file.
  auto failed = installer.run({"--inspect", "--debug", "--target=" + (target / "bin/tool").string()});
  EXPECT_EQ(failed.status, 1);
  // This is the system's own text for a path that leads through a file, passed on after "Error: ".
  EXPECT_EQ(failed.err, "Error: Not a directory\n");

  // A link at the result folder's name is never written through, nor deleted
  // through: the inspector refuses it, on standard error like every error.
  TempDir elsewhere;
  // The link has the name of the inspector's work folder and points to an empty directory outside
  // the target.
  fs::create_directory_symlink(elsewhere.path(), target / "inspector_files");
  auto linked = installer.run({"--inspect", "--target=" + target.str()});
  EXPECT_EQ(linked.status, 1);
  EXPECT_EQ(linked.err, "Error: " + (target / "inspector_files").string() +
                            " is a link; the inspector never writes through a link\n");
  // The directory was empty before the run, so a file in it would mean that the inspector wrote
  // through the link.
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(InstallerCommandLine, TemporaryDirectoryFallsBackToTmp) {
  InstallerDir installer;
  // With TMP and TEMP unset the downloads go to /tmp, so only the target is missing.
  auto r = installer.run({"--all"});
  // The temporary directory is checked before the target, as ValidationRulesInOrder shows, so this
  // message means that the fallback was accepted.
  EXPECT_EQ(r.out, "Error: --target=TARGET_DIR is required.\n\n");
  // A TMP that names a relative directory is checked like --temp.
  auto rel = installer.run({"--all", "--target=/opt/x"}, {{"TMP", "rel"}});
  // The target is absolute, so the complaint can only be about the "rel" that came from TMP.
  EXPECT_THAT(rel.out, StartsWith("Error: Specify an absolute path name."));
}

// Each block damages one shipped file in a fresh directory. For lumetra_dl and release.xml the
// error is expected on standard output, for the catalogue on standard error.
TEST(InstallerCommandLine, MissingOrBrokenShippedFiles) {
  {
    InstallerDir installer;
    fs::remove(installer.dir() / "lumetra_dl");
    auto r = installer.run({"--gui"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: could not find 'lumetra_dl' executable\n");
  }
  {
    InstallerDir installer;
    fs::remove(installer.dir() / "release.xml");
    auto r = installer.run({"--gui"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Error: Cannot find " + (installer.dir() / "release.xml").string() + "\n");
  }
  {
    InstallerDir installer;
    // <release> is never closed, so the text is not well-formed XML. Only the start of the message
    // is compared, since the parser's own words follow.
    installer.dir().write("release.xml", "<root><release build='1'></root>");
    auto r = installer.run({"--gui"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, StartsWith("Error: Could not parse " +
                                  (installer.dir() / "release.xml").string() + ": "));
  }
  {
    InstallerDir installer;
    fs::remove(installer.dir() / "velmor_installer_linux.xml");
    // Even --help fails without the catalogue, because the help text lists the product families
    // from it.
    auto r = installer.run({"--help"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error: Cannot find Velmor Installer XML file " +
                         (installer.dir() / "velmor_installer_linux.xml").string() + "\n");
  }
  {
    InstallerDir installer;
    installer.dir().write("velmor_installer_linux.xml", "<catalogue><product key='x'>");
    // --version prints nothing from the catalogue, yet it fails as well: the catalogue is read
    // before the option is answered.
    auto r = installer.run({"--version"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.err, StartsWith("Error: Could not parse " +
                                  (installer.dir() / "velmor_installer_linux.xml").string() + ": "));
  }
  {
    // Without version.txt the version text is empty; the installer still runs.
    InstallerDir installer;
    fs::remove(installer.dir() / "version.txt");
    auto r = installer.run({"--version"});
    EXPECT_EQ(r.status, 0);
    // The line break is printed even when the version is empty.
    EXPECT_EQ(r.out, "\n");
  }
}

TEST(InstallerCommandLine, ServicePackBuildRunsStandaloneAsAPlainWizard) {
  InstallerDir installer;
  // Replaces the copied release.xml with one that has patch_only set; the rest of the directory
  // stays as built.
  installer.dir().write("release.xml", "<release_info><release build='200' site='ex' patch_only='1'/></release_info>");
  auto r = installer.run({"--standalone", "--install=lumetra"});
  EXPECT_EQ(r.status, 1);
  // The run gets past validation and stops at the missing display, just like the --standalone case
  // with the built release.xml.
  EXPECT_EQ(r.err, kNoDisplay);
}

// Starts both programs from the same directory with the same arguments and expects the same status
// and the same text on both streams. --version ends early and --gui goes on to the display check,
// so two different depths are compared.
TEST(InstallerCommandLine, WindowedProgramSharesTheEntryPoint) {
  InstallerDir installer;
  const fs::path gui = installer.dir() / "velmor_installer_gui";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--version"}, std::vector<std::string>{"--gui"}}) {
    const ChildResult cmd = installer.run(args);
    std::vector<std::string> argv = {gui.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    // The display variables are removed here too; with a display, --gui would open a window and
    // wait for a user.
    const ChildResult windowed = velmor::testing::run_child(argv, {}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    EXPECT_EQ(windowed.status, cmd.status) << args[0];
    // The texts can be equal because neither the version number nor the display message holds the
    // program's name.
    EXPECT_EQ(windowed.out, cmd.out) << args[0];
    EXPECT_EQ(windowed.err, cmd.err) << args[0];
  }
}

}  // namespace
}  // namespace velmor
