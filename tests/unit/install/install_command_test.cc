/*
 * Pins down how the command templates of a catalogue become commands that can be run.
 * get_install_command() turns a package into a list of commands, with the shortcut command and the
 * requested runtime beside it; get_install_page_command() handles a single file. The first leaves
 * state in the Options it is given, the second writes the filled shortcut back into the selection
 * entry, so tests that reuse one of these depend on the order of their calls. Expected commands
 * are compared to the last space.
 */
#include "engine/install/install_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

// Three shapes are covered: lumetra with a template in each package, orvikeds with one template at
// product level and an option a package can replace, and devices with archives run through
// LUMETRA_SH. Main holds both /SHOW_PROGRESS and --show_progress, so the tests can tell which of
// the two goes, and a data file, which gives no command.
constexpr const char* kCatalogue = R"(<velmor_installer>
  <product key="lumetra" name="Lumetra">
    <create_shortcut>"INSTALLER" --desktop "TARGET_DIR" OPTIONS</create_shortcut>
    <package>
      <title>Main</title>
      <install_command>"INSTALLER" /SHOW_PROGRESS --show_progress /D=TARGET_DIR OPTIONS</install_command>
      <install_prereq_libs>64</install_prereq_libs>
      <file><path>lumetra/sub</path><filename>setup.exe</filename><format>exe</format><size>1</size></file>
      <file><path>lumetra</path><filename>data.dat</filename><format>data</format><size>1</size></file>
    </package>
    <package>
      <title>Help</title>
      <install_command>"INSTALLER" /D=TARGET_DIR</install_command>
      <install_prereq_libs>64</install_prereq_libs>
      <file><path>help</path><filename>help.exe</filename><format>exe</format><size>1</size></file>
    </package>
  </product>
  <product key="orvikeds" name="Orvik">
    <install_command>"INSTALLER" --installdir "TARGET_DIR" OPTIONS</install_command>
    <install_command_option>--components all</install_command_option>
    <package>
      <title>Tools</title>
      <install_command_option>--components tools</install_command_option>
      <file><path>orvik</path><filename>orvik.run</filename><format>exe</format><size>1</size></file>
    </package>
    <package>
      <title>Extras</title>
      <file><path>orvik</path><filename>extras.run</filename><format>exe</format><size>1</size></file>
    </package>
  </product>
  <product key="devices" name="Devices">
    <package>
      <title>Aster</title>
      <install_command>"LUMETRA_SH" -t install_device_archive -archive "LDA_FILE" -show_qt_progress</install_command>
      <file><path>devices/aster</path><filename>a1.lda</filename><format>lda</format><size>1</size></file>
      <file><path>devices/aster</path><filename>a2.lda</filename><format>lda</format><size>1</size></file>
      <file><path>devices/aster</path><filename>a3.lda</filename><format>lda</format><size>1</size></file>
    </package>
  </product>
</velmor_installer>)";

class InstallCommandTest : public ::testing::Test {
 protected:
  // The node is a handle into doc_ and owns nothing, so it is good as long as the fixture lives.
  pugi::xml_node package(const std::string& key, const std::string& title) {
    return doc_.get_package_node(doc_.get_product_node(key), title);
  }
  Parser doc_{kCatalogue};
};

// name becomes the suffix of the test's name, so it has to be unique in the suite and made of
// letters, digits and underscores.
struct WindowsCase {
  const char* name;
  bool gui;
  bool no_nsis_progress;
  std::optional<std::string> program_folder;
  bool debug;
  bool skip_setup;
  std::string command;
};

class WindowsExeCommandTest : public InstallCommandTest,
                              public ::testing::WithParamInterface<WindowsCase> {};

TEST_P(WindowsExeCommandTest, FillsTheTemplate) {
  const WindowsCase& c = GetParam();
  Options options;
  options.platform = "windows";
  options.installer_dir = "C:/Velmor/src";
  options.target_dir = "D:\\Velmor 12";
  options.gui = c.gui;
  options.no_nsis_progress = c.no_nsis_progress;
  options.program_folder = c.program_folder;
  options.debug = c.debug;
  options.skip_setup = c.skip_setup;
  const auto result = get_install_command(options, doc_, package("lumetra", "Main"), "lumetra");
  ASSERT_TRUE(result.has_value());
  ASSERT_EQ(result->commands.size(), 1u);  // the data file is skipped
  EXPECT_EQ(result->commands[0].command, c.command);
  EXPECT_EQ(result->commands[0].format, "exe");
}

// Outside the wizard, or with no_nsis_progress, /SHOW_PROGRESS is taken out and leaves two spaces
// behind; --show_progress stays on Windows. OPTIONS turns into words that each bring a leading
// space of their own, so /COPY_FILES stands after two spaces, and with nothing to add the command
// ends in the template's one.
INSTANTIATE_TEST_SUITE_P(
    Runs, WindowsExeCommandTest,
    ::testing::Values(
        WindowsCase{"CommandLineWithFolderAndDebug", false, false, "Velmor Tavrel", true, false,
                    R"("C:\\Velmor\\src\\lumetra\\sub\\setup.exe"  --show_progress /D=D:\Velmor 12  /PROGRAM_FILES=Velmor Tavrel /DEBUG)"},
        WindowsCase{"WizardKeepsItsProgress", true, false, std::nullopt, false, false,
                    R"("C:\\Velmor\\src\\lumetra\\sub\\setup.exe" /SHOW_PROGRESS --show_progress /D=D:\Velmor 12 )"},
        WindowsCase{"WizardWithoutNsisProgress", true, true, std::nullopt, false, true,
                    R"("C:\\Velmor\\src\\lumetra\\sub\\setup.exe"  --show_progress /D=D:\Velmor 12  /COPY_FILES)"},
        // A folder name holding a placeholder's name is put in as it is.
        WindowsCase{"ValuesAreNotScannedAgain", true, false, "TARGET_DIR OPTIONS", false, false,
                    R"("C:\\Velmor\\src\\lumetra\\sub\\setup.exe" /SHOW_PROGRESS --show_progress /D=D:\Velmor 12  /PROGRAM_FILES=TARGET_DIR OPTIONS)"}),
    [](const ::testing::TestParamInfo<WindowsCase>& info) { return info.param.name; });

TEST_F(InstallCommandTest, LinuxRemovesTheProgressWordOutsideTheWizardAndMakesTheInstallerExecutable) {
  velmor::testing::TempDir dir;
  const fs::path installer = dir.write("lumetra/sub/setup.exe", "#!/bin/sh\n");
  // No execute permission is set at first. Building the command has to add it for the owner and
  // leave the group with read alone, which the check after the loop compares exactly.
  fs::permissions(installer, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  for (bool gui : {false, true}) {
    // platform stays at its default, which takes the Linux form. The rule is the reverse of the
    // Windows one: --show_progress goes outside the wizard and /SHOW_PROGRESS stays.
    Options options;
    options.installer_dir = dir.str();
    options.target_dir = "/opt/velmor";
    options.program_folder = "Ignored";  // Windows-only words never reach a Linux command
    options.debug = true;
    options.gui = gui;
    const auto result = get_install_command(options, doc_, package("lumetra", "Main"), "lumetra");
    ASSERT_TRUE(result.has_value());
    // With gui false two spaces remain where the word stood. OPTIONS becomes nothing, so the
    // command ends in a space.
    EXPECT_EQ(result->commands.at(0).command,
              "\"" + installer.string() + "\" /SHOW_PROGRESS " + (gui ? "--show_progress" : "") +
                  " /D=/opt/velmor ");
  }
  EXPECT_EQ(fs::status(installer).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::owner_exec | fs::perms::group_read);
}

TEST_F(InstallCommandTest, PathsAreWholeWordsOfTheArgumentVectorWhateverTheyHold) {
  // A source whose name would end the template's quotes and add words of its own.
  const std::string source = "/src/a\" --installdir \"/tmp/evil\" \"b";
  // Neither a quote in source nor the space in target_dir may split a word, as argv goes by the
  // words of the template and not by those of the filled string.
  Options options;
  options.installer_dir = source;
  options.target_dir = "/opt/my velmor";
  const auto tools = get_install_command(options, doc_, package("orvikeds", "Tools"), "orvikeds");
  ASSERT_TRUE(tools.has_value());
  EXPECT_EQ(tools->commands.at(0).argv, (std::vector<std::string>{source + "/orvik/orvik.run", "--installdir",
                                                                   "/opt/my velmor", "--components", "tools"}));
  const auto main = get_install_command(options, doc_, package("lumetra", "Main"), "lumetra");
  // /D=TARGET_DIR has no quotes in the template and is still one word. The removed --show_progress
  // and the empty OPTIONS leave no empty words here, unlike the spaces they leave in the command
  // string.
  EXPECT_EQ(main->commands.at(0).argv,
            (std::vector<std::string>{source + "/lumetra/sub/setup.exe", "/SHOW_PROGRESS", "/D=/opt/my velmor"}));
  const auto archives = get_install_command(options, doc_, package("devices", "Aster"), "devices");
  // LUMETRA_SH stands for the shell below target_dir, not below the source, so the shell has to be
  // installed there before this command can run.
  EXPECT_EQ(archives->commands.at(0).argv,
            (std::vector<std::string>{"/opt/my velmor/lumetra/bin/lumetra_sh", "-t", "install_device_archive",
                                      "-archive", source + "/devices/aster/a1.lda"}));
  InstallSelectionEntry entry;
  entry.create_shortcut = "None";
  options.temp_dir = source;  // the page's form looks there when the source is not a directory here
  const pugi::xml_node main_package = package("lumetra", "Main");
  const auto page = get_install_page_command(options, doc_, main_package,
                                             doc_.get_element_node(main_package, "file").front(), entry);
  // The page form keeps --show_progress although gui is not set, and leaves OPTIONS in place as a
  // literal last word.
  EXPECT_EQ(page->argv, (std::vector<std::string>{source + "/lumetra/sub/setup.exe", "/SHOW_PROGRESS",
                                                  "--show_progress", "/D=/opt/my velmor", "OPTIONS"}));
  // Windows hands the command line itself to the program.
  options.platform = "windows";
  EXPECT_TRUE(get_install_command(options, doc_, package("lumetra", "Main"), "lumetra")->commands.at(0).argv.empty());
}

TEST_F(InstallCommandTest, ThePrerequisiteRuntimeIsRequestedOncePerBitness) {
  // The same Options goes through the three calls, because it remembers that a runtime was
  // requested.
  Options options;
  options.platform = "windows";
  EXPECT_EQ(get_install_command(options, doc_, package("lumetra", "Main"), "lumetra")->prereq_libs, "64");
  EXPECT_TRUE(options.prereq_libs_64bit_is_installed);
  EXPECT_FALSE(options.prereq_libs_32bit_is_installed);
  // Help asks for 64 as well, but the flag set by Main's call suppresses the request. Aster names
  // no runtime in the catalogue, so it gives none regardless of the flags.
  EXPECT_EQ(get_install_command(options, doc_, package("lumetra", "Help"), "lumetra")->prereq_libs,
            std::nullopt);
  EXPECT_EQ(get_install_command(options, doc_, package("devices", "Aster"), "devices")->prereq_libs,
            std::nullopt);
}

TEST_F(InstallCommandTest, ProductLevelInstallUsesTheProductTemplateAndThePackageOption) {
  Options options;
  options.installer_dir = "/src";
  options.target_dir = "/opt/v";
  // The package's own option takes the place of the product's --components all and fills OPTIONS.
  const auto tools = get_install_command(options, doc_, package("orvikeds", "Tools"), "orvikeds");
  ASSERT_TRUE(tools.has_value());
  EXPECT_EQ(tools->commands,
            (std::vector<InstallCommand>{{"\"/src/orvik/orvik.run\" --installdir \"/opt/v\" --components tools", "exe",
                                          {"/src/orvik/orvik.run", "--installdir", "/opt/v", "--components", "tools"}}}));
  // Extras has no install_command_option of its own, and the product's does not step in: the
  // result is std::nullopt, not an empty list of commands.
  EXPECT_EQ(get_install_command(options, doc_, package("orvikeds", "Extras"), "orvikeds"), std::nullopt);
}

TEST_F(InstallCommandTest, ShortcutCommandIsFilledLikeTheInstallerCommand) {
  Options options;
  options.platform = "windows";
  options.installer_dir = "C:\\src";
  options.target_dir = "D:\\V";
  options.debug = true;
  const std::string shortcut = doc_.get_element_value(doc_.get_product_node("lumetra"), "create_shortcut").value();
  const auto wanted = get_install_command(options, doc_, package("lumetra", "Main"), "lumetra",
                                          ShortcutWanted::yes, shortcut);
  // INSTALLER takes the path of Main's setup.exe with doubled backslashes, while target_dir keeps
  // its single one. /DEBUG comes from OPTIONS and brings its own space after the template's.
  EXPECT_EQ(wanted->shortcut_command, R"("C:\\src\\lumetra\\sub\\setup.exe" --desktop "D:\V"  /DEBUG)");
  // The text "None" means no shortcut; ShortcutWanted::no has the same effect even with a usable
  // template.
  EXPECT_EQ(get_install_command(options, doc_, package("lumetra", "Main"), "lumetra", ShortcutWanted::yes,
                                std::string("None"))->shortcut_command,
            std::nullopt);
  EXPECT_EQ(get_install_command(options, doc_, package("lumetra", "Main"), "lumetra", ShortcutWanted::no,
                                shortcut)->shortcut_command,
            std::nullopt);
}

TEST_F(InstallCommandTest, DeviceArchivesGiveOneShellCommandEach) {
  // env fills a made-up environment, so the result does not hang on the variables of the machine
  // that runs the tests.
  struct Case {
    const char* platform;
    bool gui;
    std::map<std::string, std::string> env;
    std::string first;
  };
  // Outside the wizard -show_qt_progress is dropped and the space before it stays. On Windows the
  // shell's path keeps target_dir as given and goes on with backslashes. In the archive's path the
  // slashes are turned, into single backslashes without VINST_PROCESS and into doubled ones when
  // it is qprocess.
  for (const Case& c :
       {Case{"linux", false, {}, "\"/opt/v/lumetra/bin/lumetra_sh\" -t install_device_archive -archive \"/src/devices/aster/a1.lda\" "},
        Case{"linux", true, {}, "\"/opt/v/lumetra/bin/lumetra_sh\" -t install_device_archive -archive \"/src/devices/aster/a1.lda\" -show_qt_progress"},
        Case{"windows", false, {}, R"("/opt/v\lumetra\bin\lumetra_sh.exe" -t install_device_archive -archive "\src\devices\aster\a1.lda" )"},
        Case{"windows", false, {{"VINST_PROCESS", "qprocess"}}, R"("/opt/v\lumetra\bin\lumetra_sh.exe" -t install_device_archive -archive "\\src\\devices\\aster\\a1.lda" )"}}) {
    SCOPED_TRACE(std::string(c.platform) + (c.gui ? " wizard" : "") + (c.env.empty() ? "" : " qprocess"));
    Options options;
    options.platform = c.platform;
    options.installer_dir = "/src";
    options.target_dir = "/opt/v";
    options.gui = c.gui;
    // A shortcut template is passed with ShortcutWanted::yes to show that archives yield none even
    // when one is asked for.
    const auto result = get_install_command(options, doc_, package("devices", "Aster"), "devices",
                                            ShortcutWanted::yes, std::string("\"INSTALLER\""),
                                            velmor::testing::context_with_environment(c.env));
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->commands.size(), 3u);
    EXPECT_EQ(result->commands[0].command, c.first);
    EXPECT_EQ(result->commands[0].format, "lda");
    EXPECT_NE(result->commands[2].command.find("a3.lda"), std::string::npos);
    EXPECT_EQ(result->shortcut_command, std::nullopt);
  }
}

TEST_F(InstallCommandTest, InstallPageFormKeepsTheProgressWordsAndFillsTheEntryShortcut) {
  velmor::testing::TempDir dir;
  Options options;
  options.platform = "windows";
  // A source directory that does not exist sends the page form to temp_dir; further down an
  // existing one takes its place.
  options.installer_dir = (dir / "not-there").string();
  options.temp_dir = "C:\\temp";
  options.target_dir = "D:\\V";
  options.program_folder = "Velmor";
  options.debug = true;
  InstallSelectionEntry entry;
  entry.create_shortcut = "\"INSTALLER\" --desktop TARGET_DIR";
  const pugi::xml_node main = package("lumetra", "Main");
  const auto files = doc_.get_element_node(main, "file");
  const auto exe = get_install_page_command(options, doc_, main, files[0], entry);
  ASSERT_TRUE(exe.has_value());
  // Unlike the other form, /PROGRAM_FILES goes in front of /D=, OPTIONS stays as a word, and debug
  // adds nothing.
  EXPECT_EQ(exe->command,
            R"("C:\\temp\\lumetra\\sub\\setup.exe" /SHOW_PROGRESS --show_progress /PROGRAM_FILES=Velmor /D=D:\V OPTIONS)");
  // The entry is changed in place: the call above has filled both placeholders of its shortcut.
  EXPECT_EQ(entry.create_shortcut, R"("C:\\temp\\lumetra\\sub\\setup.exe" --desktop D:\V)");
  EXPECT_EQ(get_install_page_command(options, doc_, main, files[1], entry), std::nullopt);

  // This concerns installers and not archives: -show_qt_progress is still in the command below.
  options.no_nsis_progress = true;
  options.installer_dir = dir.str();  // exists: preferred to the temporary directory
  const auto lda_package = package("devices", "Aster");
  const auto lda = get_install_page_command(options, doc_, lda_package,
                                            doc_.get_element_node(lda_package, "file")[0], entry);
  ASSERT_TRUE(lda.has_value());
  // The temporary path is not known before the run, so the expected text is made from it, with the
  // slashes turned as the Windows form turns them.
  std::string source = dir.str();
  std::replace(source.begin(), source.end(), '/', '\\');
  EXPECT_EQ(lda->command, "\"D:\\V\\lumetra\\bin\\lumetra_sh.exe\" -t install_device_archive -archive \"" +
                              source + "\\devices\\aster\\a1.lda\" -show_qt_progress");
}

// The install page's command of each file, by platform and options.
struct PageCommandCase {
  const char* name;
  std::string platform;
  bool no_nsis_progress;
  std::optional<std::string> program_folder;
  std::string vinst_process;
  std::vector<std::string> commands;  // Main's files, then Aster's first archive; "-" skipped
};

class InstallPageCommandTest : public InstallCommandTest, public ::testing::WithParamInterface<PageCommandCase> {};

TEST_P(InstallPageCommandTest, BuildsOneCommandPerFile) {
  const PageCommandCase& c = GetParam();
  const bool windows = c.platform == "windows";
  Options options;
  options.platform = c.platform;
  options.installer_dir = windows ? "C:/src" : "/src";  // not there: the temporary directory is used
  options.temp_dir = windows ? "C:/dl" : "/dl";
  options.target_dir = windows ? "D:\\V" : "/opt/v";
  options.program_folder = c.program_folder;
  options.no_nsis_progress = c.no_nsis_progress;
  const platform::Context context = velmor::testing::context_with_environment({{"VINST_PROCESS", c.vinst_process}});
  InstallSelectionEntry entry;
  entry.create_shortcut = "None";
  std::vector<std::string> built;
  const pugi::xml_node main = package("lumetra", "Main");
  const pugi::xml_node aster = package("devices", "Aster");
  // A file without a command adds "-", so the list has one entry per file and a skipped file
  // cannot pass unnoticed. The format goes in front so that one comparison covers both.
  for (pugi::xml_node file : doc_.get_element_node(main, "file")) {
    const auto command = get_install_page_command(options, doc_, main, file, entry, context);
    built.push_back(command ? command->format + ": " + command->command : "-");
  }
  const auto archive = get_install_page_command(options, doc_, aster, doc_.get_element_node(aster, "file")[0], entry, context);
  built.push_back(archive ? archive->format + ": " + archive->command : "-");
  EXPECT_THAT(built, ::testing::ElementsAreArray(c.commands));
  EXPECT_EQ(entry.create_shortcut, "None");  // "None" stays: no shortcut
}

// no_nsis_progress drops /SHOW_PROGRESS on both platforms and leaves two spaces. The folder adds
// /PROGRAM_FILES on Windows and is ignored on Linux. The Windows installer path has doubled
// backslashes under "native" and "qprocess" alike, the archive path under "qprocess" but not under
// "native".
INSTANTIATE_TEST_SUITE_P(
    Forms, InstallPageCommandTest,
    ::testing::Values(
        PageCommandCase{"Linux", "linux", false, "Velmor", "",
                        {R"(exe: "/dl/lumetra/sub/setup.exe" /SHOW_PROGRESS --show_progress /D=/opt/v OPTIONS)", "-",
                         R"(lda: "/opt/v/lumetra/bin/lumetra_sh" -t install_device_archive -archive "/dl/devices/aster/a1.lda" -show_qt_progress)"}},
        PageCommandCase{"LinuxWithoutNsisProgress", "linux", true, std::nullopt, "",
                        {R"(exe: "/dl/lumetra/sub/setup.exe"  --show_progress /D=/opt/v OPTIONS)", "-",
                         R"(lda: "/opt/v/lumetra/bin/lumetra_sh" -t install_device_archive -archive "/dl/devices/aster/a1.lda" -show_qt_progress)"}},
        PageCommandCase{"WindowsWithoutFolder", "windows", false, std::nullopt, "native",
                        {R"(exe: "C:\\dl\\lumetra\\sub\\setup.exe" /SHOW_PROGRESS --show_progress /D=D:\V OPTIONS)", "-",
                         R"(lda: "D:\V\lumetra\bin\lumetra_sh.exe" -t install_device_archive -archive "C:\dl\devices\aster\a1.lda" -show_qt_progress)"}},
        PageCommandCase{"WindowsFolderAndQProcess", "windows", true, "Velmor", "qprocess",
                        {R"(exe: "C:\\dl\\lumetra\\sub\\setup.exe"  --show_progress /PROGRAM_FILES=Velmor /D=D:\V OPTIONS)", "-",
                         R"(lda: "D:\V\lumetra\bin\lumetra_sh.exe" -t install_device_archive -archive "C:\\dl\\devices\\aster\\a1.lda" -show_qt_progress)"}}),
    [](const ::testing::TestParamInfo<PageCommandCase>& info) { return info.param.name; });

// The first installer file of a product fills the entry's shortcut; later ones
// find nothing left to fill.
TEST_F(InstallCommandTest, InstallPageShortcutIsFilledByTheFirstInstaller) {
  Options options;
  options.platform = "linux";
  options.temp_dir = "/dl";
  options.target_dir = "/opt/v";
  // Both calls below share this entry, which carries the shortcut from one to the next.
  InstallSelectionEntry entry;
  entry.create_shortcut = "\"INSTALLER\" --desktop TARGET_DIR";
  const pugi::xml_node main = package("lumetra", "Main");
  const pugi::xml_node help = package("lumetra", "Help");
  ASSERT_TRUE(get_install_page_command(options, doc_, main, doc_.get_element_node(main, "file")[0], entry));
  // Main's call has replaced INSTALLER and TARGET_DIR, so this one finds neither. With the two
  // calls swapped, the shortcut would start help.exe instead.
  ASSERT_TRUE(get_install_page_command(options, doc_, help, doc_.get_element_node(help, "file")[0], entry));
  EXPECT_EQ(entry.create_shortcut, "\"/dl/lumetra/sub/setup.exe\" --desktop /opt/v");
}

}  // namespace
}  // namespace velmor
