/*
 * Exercises the command-line installer step by step on a sandbox: completing the product list,
 * checking device families and disk space, preparing directories, installing, and resuming after a
 * stopped run. Bench owns the options, the streams and the parsed catalogue, and the installer
 * works on those same objects, so a test can change b.options after make() and read results back
 * from it. The last tests cover ResumeJournal, first as plain text through format and parse, then
 * on disk, where a second journal object plays the part of the next run.
 */
#include "engine/console/command_line_installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/files/product_locations.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "support/linux_os_services.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using velmor::testing::TempDir;

// A command-line installer on a sandbox, with a catalogue but no run.
struct Bench {
  TempDir root;
  Options options;
  std::ostringstream out;
  std::istringstream in;
  // Initialised from root, so root has to stay declared above it: members are built in declaration
  // order. The pointer is kept here so that a test can still change the free disk space after
  // make() has passed the services on.
  std::shared_ptr<platform::SimulatedWindowsOsServices> windows =
      std::make_shared<platform::SimulatedWindowsOsServices>(root.str());
  std::optional<Parser> catalogue;

  // The source may be a path to a catalogue file or the catalogue's XML itself, as the tests with
  // inline markup show. The parser is created in the body, once the sandbox and the output stream
  // exist.
  explicit Bench(const std::string& catalogue_source = VELMOR_SAMPLE_RELEASE_DIR "/velmor_installer_linux.xml") {
    root.write("exe/lumetra_dl", "");
    catalogue.emplace(catalogue_source, false, out);
  }

  // The platform given here picks the services but doesn't set options.platform, so a Windows test
  // must set both. For Windows, files land under "drives" in the sandbox.
  std::unique_ptr<CommandLineInstaller> make(const std::string& platform = "linux") {
    InstallerHost host;
    host.exe_dir = (root / "exe").string();
    host.terminal = &out;
    host.context.environment = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    if (platform == "windows") {
      host.context.os = windows;
      host.context.files = std::make_shared<platform::SimulatedWindowsFileSystem>(root.str() + "/drives");
    } else {
      host.context.os = velmor::testing::linux_os_services();
    }
    auto installer = std::make_unique<CommandLineInstaller>(options, host, in);
    installer->catch_interrupt = false;
    // Installer and options both point into this Bench's catalogue, so the Bench must outlive the
    // installer. Declaring the Bench first in each test ensures that.
    installer->doc = &*catalogue;
    options.doc = &*catalogue;
    return installer;
  }
};

TEST(ValidateInstallProductList, EditionsChildrenAndThe64BitProducts) {
  struct Case {
    std::string name;
    std::vector<std::string> list;
    bool full;
    bool all;
    bool exclude_64bit;
    std::vector<std::string> expected;
  };
  // Twelve products, three of them free editions. A full install of all keeps the nine others, and
  // excluding 64-bit also drops lumetra_64bit, which leaves eight.
  const std::vector<std::string> every = {"lumetra", "lumetra_64bit", "lumetra_free", "lumetra_free_64bit",
                                          "devices", "devices_free", "sylvar", "travik_ve",
                                          "travik_vse", "orvikeds", "programmer", "cable_drivers"};
  for (const Case& c : {
           // --web turns the full editions into the free ones, in front, each followed by its children.
           Case{"web", {"lumetra", "devices"}, false, false, false, {"lumetra_free", "lumetra_free_64bit", "devices_free"}},
           Case{"full", {"lumetra", "sylvar"}, true, false, false, {"lumetra", "lumetra_64bit", "sylvar"}},
           Case{"full drops free", {"lumetra_free", "devices_free", "lumetra"}, true, false, false,
                {"lumetra", "lumetra_64bit"}},
           Case{"exclude 64-bit", {"lumetra"}, true, false, true, {"lumetra"}},
           Case{"all full", every, true, true, false,
                {"lumetra", "lumetra_64bit", "devices", "sylvar", "travik_ve", "travik_vse", "orvikeds", "programmer",
                 "cable_drivers"}},
           Case{"all full without 64-bit", every, true, true, true,
                {"lumetra", "devices", "sylvar", "travik_ve", "travik_vse", "orvikeds", "programmer",
                 "cable_drivers"}},
       }) {
    SCOPED_TRACE(c.name);
    Bench b;
    b.options.install_full = c.full;
    b.options.install_all = c.all;
    b.options.exclude_lumetra_64bit = c.exclude_64bit;
    auto installer = b.make();
    std::vector<std::string> list = c.list;
    EXPECT_EQ(installer->validate_install_product_list(list), c.expected);
  }
}

TEST(ValidateInstallProductList, ChildrenOfInsertedChildrenFollowInCatalogueOrderButNotForUninstallLists) {
  Bench b(R"(<velmor_installer platform="linux">
    <product key="a" name="A"/><product key="a1" name="A1" parent="a"/><product key="a2" name="A2" parent="a"/>
    <product key="a1x" name="A1x" parent="a1"/><product key="b" name="B"/></velmor_installer>)");
  auto installer = b.make();
  std::vector<std::string> list = {"a", "b"};
  // Children are inserted depth first: a1 brings a1x along before its sibling a2 is reached, and b
  // follows only when the whole tree under a is done.
  EXPECT_THAT(installer->validate_install_product_list(list), ElementsAre("a", "a1", "a1x", "a2", "b"));
  // A child listed already keeps its place.
  std::vector<std::string> listed = {"a", "b", "a2"};
  // Since a2 was listed after b it isn't pulled up behind a1x, nor does it appear twice.
  EXPECT_THAT(installer->validate_install_product_list(listed), ElementsAre("a", "a1", "a1x", "b", "a2"));
  // With the second argument true no children are added, so an uninstall list names just what was
  // asked for.
  std::vector<std::string> uninstall = {"a", "b"};
  EXPECT_THAT(installer->validate_install_product_list(uninstall, true), ElementsAre("a", "b"));
}

TEST(ValidateDeviceFamilyList, TrimsNamesAndNamesTheValidChoices) {
  Bench b;
  // Spaces around the commas are dropped, while the one inside "Aster II" belongs to the name and
  // has to survive.
  b.options.families = " Corvan , Aster II";
  auto installer = b.make();
  EXPECT_THAT(installer->validate_device_family_list({"lumetra", "devices"}), ElementsAre("Corvan", "Aster II"));
  // One unknown name rejects the whole list, even though Corvan is valid. The product list decides
  // which edition the message names: devices_free gives the Web Edition wording.
  b.options.families = "Corvan,Atlantis";
  try {
    installer->validate_device_family_list({"devices_free"});
    FAIL() << "an unknown family was accepted";
  } catch (const InstallationError& e) {
    EXPECT_THAT(e.error(), HasSubstr("Atlantis not in the Device Web Edition support list. Device Web Edition "
                                     "support choices are: "));
  }
  EXPECT_THROW(installer->validate_device_family_list({"lumetra"}), InstallationError);
  // With no families given there is nothing to check, and the result is an empty list instead of
  // an error.
  b.options.families.reset();
  EXPECT_TRUE(installer->validate_device_family_list({"lumetra"}).empty());
}

TEST(CheckDiskSpace, WindowsDrivesWrittenInAnotherCaseAreOneDrive) {
  Bench b(VELMOR_SAMPLE_RELEASE_DIR "/velmor_installer_windows.xml");
  b.options.platform = "windows";
  b.options.local_install = false;
  // The two paths differ in the case of the drive letter. Were they taken for two drives, each
  // would be checked alone and the shortage would go unseen.
  b.options.temp_dir = "c:\\temp";
  b.options.target_dir = "C:\\velmor";
  b.root.write("drives/C/.keep", "");
  auto installer = b.make("windows");
  InstallSelectionEntry lumetra;
  lumetra.product = "lumetra";
  lumetra.title = "Lumetra";
  b.options.install_dict = {lumetra};
  // Both sizes follow from install_dict, so they can be asked for only after the selection has
  // been stored.
  const std::uint64_t download = installer->calculate_download_size();
  const std::uint64_t install = installer->calculate_install_size();
  // With a zero size the shared drive would prove nothing, as the room for one would then be room
  // for both.
  ASSERT_GT(download, 0u);
  // Room for either, not for both on the one drive.
  b.windows->set_free_disk_space(std::max(download, install) + 1);
  try {
    installer->check_disk_space();
    FAIL() << "the shared drive was not seen";
  } catch (const InstallationFailure& e) {
    EXPECT_THAT(e.error(), HasSubstr("Error : Not enough disk space to download and install selected items into "
                                     "'c:' drive.\nRequired disk space : "));
    EXPECT_THAT(e.error(), HasSubstr("\nAvailable disk space : "));
  }
  // Exactly the sum must pass, so the check may not demand any space beyond it.
  b.windows->set_free_disk_space(download + install);
  EXPECT_NO_THROW(installer->check_disk_space());
}

TEST(CommandLineInstall, AProductAskingForARestartOnWindowsLeavesARebootFileThatIsTakenAway) {
  struct Case {
    std::string platform;
    bool reboot_file;
    bool restart_required;
  };
  const std::vector<Case> cases = {
      {"windows", true, true},
      {"windows", false, false},
      {"linux", true, false},  // only Windows installers ask for a restart this way
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.platform + (c.reboot_file ? " with" : " without") + " the file");
    Bench b(VELMOR_SAMPLE_RELEASE_DIR "/velmor_installer_" + c.platform + ".xml");
    b.options.platform = c.platform;
    b.options.target_dir = c.platform == "windows" ? std::string("C:\\velmor") : (b.root / "target").string();
    auto installer = b.make(c.platform);
    InstallSelectionEntry lumetra;
    lumetra.product = "lumetra";
    lumetra.title = "Lumetra";
    b.options.install_dict = {lumetra};  // no package: nothing to run
    const std::string reboot =
        join_install_path(c.platform, get_install_dir(b.options, "lumetra"), ".reboot");
    // The reboot path is written in the target platform's form. host_path turns it into the place
    // on the real disk where the test can create the file and look for it.
    const std::string on_disk = installer->files().host_path(reboot);
    if (c.reboot_file) {
      // Nothing has been installed yet and ofstream creates no directories, so the product's
      // directory must be made first.
      fs::create_directories(fs::path(on_disk).parent_path());
      std::ofstream(on_disk) << "";
    }
    installer->install();
    EXPECT_EQ(installer->required_reboot, c.restart_required);
    // The request is taken once: a later run of the same product must not ask again.
    EXPECT_EQ(fs::exists(on_disk), c.reboot_file && !c.restart_required);
    EXPECT_TRUE(b.options.is_install_complete);
  }
}

TEST(CommandLineInstall, AFailedPrerequisitePackageIsReportedOnce) {
  // The runtime package's installer is not beside the installer: the step fails.
  Bench b(R"(<velmor_installer platform="linux">
    <product key="a" name="A"><package><title>A</title><install_command>INSTALLER</install_command>
    <install_prereq_libs>32</install_prereq_libs></package></product></velmor_installer>)");
  b.options.target_dir = (b.root / "target").string();
  auto installer = b.make();
  InstallSelectionEntry a;
  a.product = "a";
  a.title = "A";
  a.packages = b.catalogue->get_element_node(b.catalogue->get_product_node("a"), "package");
  a.packages_name = {"A"};
  b.options.install_dict = {a};
  // The failed library doesn't make install() throw. It shows up in the output, which is why the
  // text is searched below.
  installer->install();
  const std::string output = b.out.str();
  const std::string failure = "The following error occurred installing the 'vcredist_x86.exe' library: "
                              "Executable does not exist";
  const std::size_t first = output.find(failure);
  // This has to stop the test: npos + 1 wraps to 0, so the search below would start over from the
  // beginning, find nothing again and pass although the failure was never reported.
  ASSERT_NE(first, std::string::npos) << output;
  EXPECT_EQ(output.find(failure, first + 1), std::string::npos) << output;
}

TEST(CommandLineInstall, AServicePackIsDownloadedWithoutATarget) {
  Bench b;
  // target_dir is deliberately left unset: a download-only service pack run must get through the
  // selection check without one.
  b.options.is_service_pack = "sp1";
  b.options.download_only = true;
  b.options.local_install = false;
  b.options.install_full = true;
  b.options.install = {"lumetra"};
  auto installer = b.make();
  ASSERT_TRUE(installer->check_install_product());
  // The single requested product grows to two because its 64-bit child is added behind it. The
  // size is asserted first so that the indexing below stays in range.
  ASSERT_EQ(b.options.install_dict.size(), 2u);
  EXPECT_EQ(b.options.install_dict[0].product, "lumetra");
  EXPECT_EQ(b.options.install_dict[1].product, "lumetra_64bit");
}

TEST(CommandLinePrepare, ATemporaryDirectoryFromTheRecordIsNeverNarrowedTwice) {
  struct Case {
    std::string name;
    std::optional<std::string> recorded;  // the record's temporary_dir
    std::string expected;
  };
  // The record wins over "/cmd" from the command line. The release's directory name is appended
  // only when the path doesn't already end in it, so "/data" becomes "/data/velmor_12.1_177" while
  // the longer path stays as it is.
  const Case cases[] = {
      {"a command-line record holds the release's own directory", "/data/velmor_12.1_177", "/data/velmor_12.1_177"},
      {"a record of the wizard holds the directory above it", "/data", "/data/velmor_12.1_177"},
      {"without a record the command line's directory is narrowed", std::nullopt, "/cmd/velmor_12.1_177"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench b;
    fs::copy_file(VELMOR_SAMPLE_RELEASE_DIR "/velmor_installer_linux.xml", b.root / "exe/velmor_installer_linux.xml");
    // The record goes into the directory make() hands over as exe_dir, and it must be there before
    // prepare() runs.
    if (c.recorded) b.root.write("exe/velmor_installer.ini", "[Settings]\ntemporary_dir = " + *c.recorded + "\n\n");
    b.options.local_install = true;
    b.options.temp_dir = "/cmd";
    auto installer = b.make();
    installer->prepare();
    EXPECT_EQ(b.options.temp_dir, c.expected);
  }
}

// A stopped run had started Sylvar's installer, which put a file in place and
// listed it but never wrote its marker; the next run selects Lumetra alone. On
// Linux what the list names goes (the existing-files list keeps its own); on
// Windows the product's uninstaller is found only through the marker, so the
// files stay and the run says so.
TEST(CommandLineCheck, WhatAStoppedRunsUnfinishedProductLeftGoesWhenItIsNotSelected) {
  struct Case {
    std::string platform;
    bool removed;
  };
  for (const Case& c : {Case{"linux", true}, Case{"windows", false}}) {
    SCOPED_TRACE(c.platform);
    Bench b(VELMOR_SAMPLE_RELEASE_DIR "/velmor_installer_" + c.platform + ".xml");
    b.options.platform = c.platform;
    b.options.target_dir = c.platform == "windows" ? std::string("C:\\velmor") : (b.root / "target").string();
    b.options.local_install = false;
    b.options.install_full = true;
    b.options.install = {"lumetra"};
    b.options.exclude_lumetra_64bit = true;
    // Version and build have to match the release line of the journal written below, or the
    // stopped run would not be recognised as one of this release.
    b.options.version = "12.1";
    b.options.build = "177";
    auto installer = b.make(c.platform);
    const fs::path target = installer->files().host_path(*b.options.target_dir);
    const std::string sylvar_dir = join_install_path(c.platform, *b.options.target_dir, "lumetra/sylvar");
    const std::string half = join_install_path(c.platform, sylvar_dir, "bin/half.dll");
    const std::string users = join_install_path(c.platform, sylvar_dir, "users.txt");
    // TempDir::write takes paths below its root, so each host path is first made relative to it.
    b.root.write(fs::relative(installer->files().host_path(half), b.root.path()).string(), "half");
    b.root.write(fs::relative(installer->files().host_path(users), b.root.path()).string(), "the user's");
    // The install list names both files and the existing-files list only users.txt, so half.dll is
    // the one file that may be removed.
    b.root.write(fs::relative(target / "lumetra/sylvar/.sylvar_install_files.txt", b.root.path()).string(),
                 half + "\n" + users + "\n");
    b.root.write(fs::relative(target / "lumetra/sylvar/.sylvar_existing_files.txt", b.root.path()).string(),
                 users + "\n");
    b.root.write(fs::relative(target / RESUME_JOURNAL_FILE, b.root.path()).string(), "release 12.1 177\nstarted sylvar\n");

    // The selection check alone does the clean-up; install() is never called here.
    ASSERT_TRUE(installer->check_install_product()) << b.out.str();
    EXPECT_EQ(fs::exists(installer->files().host_path(half)), !c.removed) << b.out.str();
    // The user's file must survive on both platforms, although the install list names it too.
    EXPECT_TRUE(fs::exists(installer->files().host_path(users)));
    if (c.removed) {
      EXPECT_THAT(b.out.str(), HasSubstr("Removing what the stopped run installed of Sylvar DSP Builder"));
      EXPECT_TRUE(installer->warnings().empty());
    } else {
      ASSERT_EQ(installer->warnings().size(), 1u);
      EXPECT_THAT(installer->warnings()[0], HasSubstr("install sylvar again, or remove it"));
    }
  }
}

TEST(ResumeJournal, CountsOnlyForTheSameReleaseAndSurvivesJunk) {
  // The braces hold the update flag, the finished products in order, and the product that was
  // started but not finished.
  const std::string text = ResumeJournal::format("12.1", "177", {true, {"lumetra", "sylvar"}, ""});
  auto same = ResumeJournal::parse(text, "12.1", "177");
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->update_mode);
  EXPECT_THAT(same->products, ElementsAre("lumetra", "sylvar"));
  EXPECT_FALSE(ResumeJournal::parse(text, "12.1", "178"));
  EXPECT_FALSE(ResumeJournal::parse("", "12.1", "177"));
  // Only the first "lumetra" counts: its repeat, the blank line, "../x" and the name with a space
  // are skipped without rejecting the journal.
  auto junk = ResumeJournal::parse("release 12.1 177\nlumetra\n../x\nlumetra\n\n a b\n", "12.1", "177");
  ASSERT_TRUE(junk);
  EXPECT_FALSE(junk->update_mode);
  EXPECT_THAT(junk->products, ElementsAre("lumetra"));
}

TEST(ResumeJournal, NamesTheProductItStartedUntilItIsFinished) {
  const std::string text = ResumeJournal::format("12.1", "177", {false, {"lumetra"}, "sylvar"});
  const auto read = ResumeJournal::parse(text, "12.1", "177");
  ASSERT_TRUE(read);
  EXPECT_THAT(read->products, ElementsAre("lumetra"));
  EXPECT_EQ(read->started, "sylvar");
  // An unusable started name is dropped on its own. The release line still matches, so parse
  // returns a journal and the dereference is valid.
  EXPECT_EQ(ResumeJournal::parse("release 12.1 177\nstarted ../x\n", "12.1", "177")->started, "");

  TempDir dir;
  ResumeJournal journal(platform::machine(), dir.str(), "linux", "12.1", "177");
  ASSERT_EQ(journal.mark_completed("lumetra", false), "");
  ASSERT_EQ(journal.mark_started("sylvar", false), "");
  ResumeJournal stopped(platform::machine(), dir.str(), "linux", "12.1", "177");
  // load() comes before mark_completed() here, so that lumetra, finished by the earlier run, is
  // still in the journal after sylvar is added.
  EXPECT_THAT(stopped.load(), ElementsAre("lumetra"));
  EXPECT_EQ(stopped.started(), "sylvar");
  ASSERT_EQ(stopped.mark_completed("sylvar", false), "");
  ResumeJournal finished(platform::machine(), dir.str(), "linux", "12.1", "177");
  EXPECT_THAT(finished.load(), ElementsAre("lumetra", "sylvar"));
  // Completing sylvar also clears it as the started product, so a later run has nothing unfinished
  // to clean up.
  EXPECT_EQ(finished.started(), "");
}

TEST(ResumeJournal, WrittenAfterEachProductAndRemovedWhole) {
  TempDir dir;
  ResumeJournal journal(platform::machine(), dir.str(), "linux", "12.1", "177");
  EXPECT_TRUE(journal.load().empty());
  EXPECT_FALSE(journal.found());
  // Written before the first product: a stop from then on is known as one.
  EXPECT_EQ(journal.save(true), "");
  ResumeJournal started(platform::machine(), dir.str(), "linux", "12.1", "177");
  // An empty product list alone can't tell a run stopped before its first product from no run at
  // all; found() makes that difference.
  EXPECT_TRUE(started.load().empty());
  EXPECT_TRUE(started.found());
  EXPECT_TRUE(started.update_mode());
  ResumeJournal other_release(platform::machine(), dir.str(), "linux", "12.1", "178");
  // The same file read for build 178 counts as not found, so progress never carries over to
  // another release.
  other_release.load();
  EXPECT_FALSE(other_release.found());
  EXPECT_EQ(journal.mark_completed("lumetra", false), "");
  EXPECT_EQ(journal.mark_completed("sylvar", false), "");
  ResumeJournal again(platform::machine(), dir.str(), "linux", "12.1", "177");
  // Products come back in the order in which they were completed.
  EXPECT_THAT(again.load(), ElementsAre("lumetra", "sylvar"));
  EXPECT_TRUE(again.completed("sylvar"));
  EXPECT_EQ(again.remove(), "");
  EXPECT_FALSE(fs::exists(dir / RESUME_JOURNAL_FILE));
}

}  // namespace
}  // namespace velmor
