// The sample release against the contracts the installer relies on: real sizes and
// digests in its catalogues, complete local sources, and stand-in programs that
// install, list, mark, load device archives and register as the installer expects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/install/install_command.h"
#include "engine/install/installer_source_check.h"
#include "engine/install/registration.h"
#include "engine/process/command_tokenizer.h"
#include "engine/process/process.h"
#include "engine/transfer/md5_digest.h"
#include "support/child_run.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using velmor::testing::read_file;

// Sets just the product key and title; the other fields stay as default construction leaves them.
InstallSelectionEntry entry_of(const std::string& product, const std::string& title) {
  InstallSelectionEntry entry;
  entry.product = product;
  entry.title = title;
  return entry;
}

// A final newline adds no empty element: "a\nb\n" gives two lines and an empty file none, so the
// size checks below count real entries.
std::vector<std::string> lines_of(const fs::path& path) {
  std::istringstream in(read_file(path));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The release is built once and shared by the suite, so a test must not change it: the change
// would carry over into the next test. Tests that install or build do so in temporary directories
// of their own.
class SampleReleaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    out_ = new velmor::testing::TempDir;
    const auto run = velmor::testing::run_child(
        {VELMOR_SOURCE_DIR "/scripts/build-sample-release.sh", out_->str() + "/release"});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  static void TearDownTestSuite() {
    delete out_;
    out_ = nullptr;
  }
  static fs::path release() { return out_->path() / "release"; }
  static fs::path source() { return release() / "source" / "linux"; }

  // A pointer, so that the directory is made in the suite's set-up and removed in its tear-down
  // instead of living as long as the program's static objects.
  static velmor::testing::TempDir* out_;
};

velmor::testing::TempDir* SampleReleaseTest::out_ = nullptr;

// Holds each catalogue entry against the disk three ways: the size and the MD5 digest of the file
// in the local source, and a byte comparison of that file with its copy in the document root.
// Afterwards the installer's own source check has to accept each product the catalogue lists.
TEST_F(SampleReleaseTest, CataloguesGiveTheRealSizeAndDigestOfEveryFile) {
  for (const std::string platform : {"linux", "windows"}) {
    const Parser doc((release() / "installer" / ("velmor_installer_" + platform + ".xml")).string());
    const std::string download_path = "tavrel/12.1/177/" + platform;
    int files = 0;
    for (pugi::xml_node file : doc.get_element_node(doc.dom(), "file")) {
      // The same relative path is looked up below the source directory and below the download
      // path, so both trees must share one layout.
      const std::string relative = doc.get_element_value(file, "path").value() + "/" +
                                   doc.get_element_value(file, "filename").value();
      SCOPED_TRACE(platform + " " + relative);
      const std::string data = read_file(release() / "source" / platform / relative);
      EXPECT_EQ(data.size(), doc.file_size(file));
      EXPECT_EQ(md5_hex(data), doc.get_element_value(file, "md5sum"));
      EXPECT_EQ(read_file(release() / "htdocs" / download_path / relative), data);
      ++files;
    }
    // Without this count, a catalogue in which no file element was found would pass with nothing
    // compared.
    EXPECT_EQ(files, 35);
    for (const std::string& key : doc.get_product_list()) {
      const SourceCheckResult check = check_product_installer_source(
          (release() / "source" / platform).string(), platform, key, key);
      EXPECT_TRUE(check.ok) << platform << " " << key << ": " << check.message;
    }
  }
  EXPECT_EQ(read_file(release() / "htdocs/tavrel/ping.txt"), "OK\n");
  EXPECT_THAT(read_file(release() / "htdocs/tavrel/12.1/177/catalogue"), HasSubstr("<velmor_installer platform=\"linux\">"));
}

TEST_F(SampleReleaseTest, BaseUrlPointsTheDocumentsAtALocalServer) {
  velmor::testing::TempDir dir;
  const auto run = velmor::testing::run_child({VELMOR_SOURCE_DIR "/scripts/build-sample-release.sh",
                                               dir.str() + "/r", "--base-url", "http://127.0.0.1:8123/"});
  ASSERT_EQ(run.status, 0) << run.err;
  const Parser release_doc((dir.path() / "r/installer/release.xml").string());
  EXPECT_EQ(release_doc.get_url(), "http://127.0.0.1:8123/tavrel/12.1/177/catalogue");
  // The catalogue's address stands in release.xml and the download address in the platform
  // catalogue, so one document being right says nothing about the other.
  const Parser catalogue((dir.path() / "r/installer/velmor_installer_linux.xml").string());
  EXPECT_EQ(catalogue.get_download_url(), "http://127.0.0.1:8123/tavrel/12.1/177/linux");
}

// Runs every command of the selected packages as the installer does and returns the
// output of all of them.
std::string install(Options& options, const Parser& doc, const std::string& key,
                    const std::vector<std::string>& titles) {
  std::string output;
  // The titles of one key share this log, which lies in the target. `target_dir` must therefore be
  // set, and its directory must exist, before this is called.
  const fs::path log = fs::path(*options.target_dir) / ("install-" + key + ".log");
  for (const std::string& title : titles) {
    const auto commands = get_install_command(options, doc, doc.get_package_node(doc.get_product_node(key), title), key);
    EXPECT_TRUE(commands.has_value()) << title;
    // A title without commands counts as a failure, but the remaining titles are still tried.
    if (!commands) continue;
    for (const InstallCommand& command : commands->commands) {
      Process process(command.command, log.string());
      EXPECT_TRUE(process.start()) << process.last_error();
      process.wait_until_finished();
      EXPECT_EQ(process.get_exitcode(), 0) << command.command << "\n" << read_file(log);
    }
  }
  return read_file(log);
}

// One long scenario in which later steps use what earlier ones left: packages are installed, their
// markers and file lists checked, then the installed registration tools are run. The steps cannot
// be reordered freely.
TEST_F(SampleReleaseTest, StandInsInstallListMarkLoadDevicesAndRegister) {
  velmor::testing::TempDir target_dir;
  const fs::path target = target_dir.path() / "Velmor 12";  // a blank, as users choose
  // The user's file has to be in place before the first installer runs, because the list of
  // existing files checked below must name it and nothing else.
  fs::create_directories(target / "lumetra/linux");
  std::ofstream(target / "lumetra/linux/lumetra.conf") << "kept by the user\n";

  const Parser doc((release() / "installer/velmor_installer_linux.xml").string());
  Options options;
  options.installer_dir = source().string();
  options.target_dir = target.string();
  // The command templates quote INSTALLER and TARGET_DIR, so paths with blanks hold.
  EXPECT_THAT(install(options, doc, "lumetra", {"Lumetra Subscription Edition", "Lumetra Help"}),
              HasSubstr("INSTALL_PERCENTAGE:100\nINSTALL_COMPLETE\n"));
  const std::string devices = install(options, doc, "devices", {"Aster", "Aster II"});
  EXPECT_THAT(devices, HasSubstr("Loaded device archive aster2_3.lda"));
  install(options, doc, "programmer", {"Lumetra Programmer"});

  // Marker files, with the GUID on the first line.
  for (const char* marker : {"lumetra/linux/instanceguid.txt", "luprogrammer/bin/instanceguid.txt",
                             "lumetra/devices/instanceguid.txt"})
    EXPECT_THAT(read_file(target / marker), ::testing::StartsWith("{")) << marker;
  // Every installed file is listed, exists and lies inside the installation; the
  // file the user had is on the existing list and not lost.
  const std::vector<std::string> installed = lines_of(target / "lumetra/.lumetra_install_files.txt");
  // The help page and the marker belong in the same list, and both are matched as full paths, with
  // the blank in the target's name kept as it is.
  EXPECT_THAT(installed, ::testing::Contains((target / "lumetra/help/index.html").string()));
  EXPECT_THAT(installed, ::testing::Contains((target / "lumetra/linux/instanceguid.txt").string()));
  for (const std::string& path : installed) {
    EXPECT_TRUE(fs::exists(path)) << path;
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The added slash keeps out a sibling such as "Velmor 12b/x", which begins with the same
    // characters.
    EXPECT_EQ(path.rfind(target.string() + "/", 0), 0u) << path;
  }
  EXPECT_THAT(lines_of(target / "lumetra/.lumetra_existing_files.txt"),
              ::testing::ElementsAre((target / "lumetra/linux/lumetra.conf").string()));
  // Device archives loaded into common/devinfo, with their progress in lda.log.
  EXPECT_TRUE(fs::exists(target / "lumetra/common/devinfo/aster2/aster2_3.db"));
  EXPECT_THAT(read_file(target / "lumetra/common/devinfo/lda.log"), HasSubstr("INSTALL_COMPLETE\n"));
  // This test never installs Sylvar; the check has to pass on what the packages above put into the
  // target.
  EXPECT_TRUE(check_install_dir_for_dependency_product({entry_of("sylvar", "Sylvar")}, "", "",
                                                       target.string()).ok);

  // Registration and the JTAG server through the installed registration tools.
  options.install_dict = {entry_of("lumetra", "Lumetra"), entry_of("programmer", "Programmer")};
  std::ostringstream console;
  const platform::Context context = velmor::testing::context_with_environment({});
  ConsoleLogger logger(false, console, context);
  Lureg lureg(options, logger, nullptr, Dialogs::none, nullptr, SystemWidth::bits32);
  // Has to run before the feedback tool below, whose log is expected to repeat the id found in
  // qn2id.txt.
  lureg.register_installation();
  lureg.install_jtag_server();
  EXPECT_FALSE(read_file(target / "lumetra/common/qn2id.txt").empty());
  // Exactly one line in each product's own directory, so a server entered twice for a product
  // would fail here.
  EXPECT_EQ(lines_of(target / "lumetra/common/jtagserver.txt").size(), 1u);
  EXPECT_EQ(lines_of(target / "luprogrammer/common/jtagserver.txt").size(), 1u);
  // The usage-feedback tool finds the id the registration made.
  Process feedback(quote_command_word((target / "lumetra/bin/qn2_install").string()) + " --webinstall");
  // Fatal, since waiting and reading the log make sense only for a process that started.
  ASSERT_TRUE(feedback.start());
  feedback.wait_until_finished();
  // The expected text is built from the first line of qn2id.txt, so an id "abc" must be logged as
  // "feedback set-up for id abc". If that file were empty, `at(0)` would throw and fail the test.
  EXPECT_EQ(read_file(target / "lumetra/common/qn2_install.log"),
            "feedback set-up for id " + lines_of(target / "lumetra/common/qn2id.txt").at(0) + "\n");
}

// Runs one installer three times and tells the outcomes apart by exit status: 0 with a restart
// request, 1 for a failure on request, 2 when no target directory is given.
TEST_F(SampleReleaseTest, InstallersFailAndAskForARestartOnRequest) {
  velmor::testing::TempDir target;
  const std::string installer = (source() / "programmer/LumetraProgrammerSetup-12.1.0.177-linux.run").string();
  // The restart request does not show in the exit status, which stays 0; it is the .reboot file in
  // the product's directory that carries it.
  const auto reboot = velmor::testing::run_child({installer, "--mode", "unattended", "--installdir", target.str()},
                                                 {{"VELMOR_SAMPLE_REBOOT", "programmer"}});
  EXPECT_EQ(reboot.status, 0) << reboot.err;
  EXPECT_TRUE(fs::exists(target / "luprogrammer/.reboot"));

  // The target still holds the files of the run above, so this failure is judged by status and
  // output and not by what is in the tree.
  const auto failed = velmor::testing::run_child({installer, "--mode", "unattended", "--installdir", target.str()},
                                                 {{"VELMOR_SAMPLE_FAIL", "all"}});
  EXPECT_EQ(failed.status, 1);
  // A failed run must not print the completion line, which the successful Lumetra installation
  // above is expected to show.
  EXPECT_THAT(failed.out, ::testing::Not(HasSubstr("INSTALL_COMPLETE")));
  EXPECT_THAT(failed.err, HasSubstr("failed on request"));

  const auto no_target = velmor::testing::run_child({installer, "--mode", "unattended"});
  EXPECT_EQ(no_target.status, 2);
}

}  // namespace
}  // namespace velmor
