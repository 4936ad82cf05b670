// The command-line installation end to end: the built installer, run from the
// sample release's installer directory, installs the sample's stand-in products
// from a local source or from a real HTTP server on loopback (with injected
// faults). Outcomes are checked from outside: the installed tree, the record, the
// log, the server's requests and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "integration/child_process.h"
#include "integration/sample_release_server.h"
#include "integration/test_http_server.h"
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
using velmor::testing::FileFaults;
using velmor::testing::replace_in_file;
using velmor::testing::read_file;
using velmor::testing::TempDir;
using velmor::testing::TestHttpServer;

constexpr const char* CATALOGUE_PATH = velmor::testing::SampleReleaseServer::CATALOGUE_PATH;
constexpr const char* DOWNLOAD_PATH = velmor::testing::SampleReleaseServer::DOWNLOAD_PATH;
constexpr const char* LUMETRA_SETUP = velmor::testing::SampleReleaseServer::LUMETRA_SETUP;
constexpr const char* FAILURE_REPORT = velmor::testing::SampleReleaseServer::FAILURE_REPORT;

// The sample release built for a test server on loopback.
class CommandLineInstallTest : public ::testing::Test {
 protected:
  // One release and one server serve the whole suite. Files replaced on the server and the
  // requests it has noted therefore carry over from test to test, which is why tests count
  // requests from a starting value and put broken files back.
  static void SetUpTestSuite() {
    sample_ = new velmor::testing::SampleReleaseServer;
    // A failed assertion returns from here at once, so server_ stays null when the sample reports
    // an error.
    ASSERT_EQ(sample_->error(), "");
    server_ = &sample_->server();
  }
  static void TearDownTestSuite() {
    delete sample_;
    sample_ = nullptr;
    // server_ points at the server that sample_ hands out and owns nothing itself, so it is
    // cleared together with sample_.
    server_ = nullptr;
  }

  static fs::path release() { return sample_->release(); }
  static fs::path installer() { return release() / "installer" / "velmor_installer_cmd"; }
  static fs::path source() { return release() / "source" / "linux"; }
  fs::path target() const { return dir / "target"; }
  fs::path temp() const { return dir / "temp"; }
  // The installer makes this subdirectory below --temp itself. Tests look here for complete and
  // partial downloads, and a download-only run also leaves its log here.
  fs::path downloads() const { return temp() / "velmor_12.1_177"; }
  fs::path record() const { return target() / "installer/velmor_installer.ini"; }
  fs::path log() const { return target() / "velmor_installer_12.1.log"; }
  static std::string file_url(const std::string& relative) { return std::string(DOWNLOAD_PATH) + relative; }

  // Describes the child's surroundings: a fixed list of variables is removed from the inherited
  // environment so that the developer's shell cannot influence a run. A name that is in both lists
  // still reaches the child with the value from `set`, because ChildProcess adds those after the
  // removal; VELMOR_SAMPLE_FAIL and VELMOR_SAMPLE_SLEEP rely on this.
  ChildSetup setup(std::map<std::string, std::string> set = {}, const std::string& answers = "") const {
    ChildSetup child;
    child.set = std::move(set);
    child.unset = {"TMP", "TEMP", "VINST_DEBUG", "VINST_TEST", "VINST_NO_SPACE_CHECK", "VELMOR_SAMPLE_FAIL",
                   "VELMOR_SAMPLE_SLEEP", "VELMOR_SAMPLE_REBOOT"};
    // The answers become a file in the test's own directory, rewritten for each child. The
    // temporary stream closes at the end of its statement, so the text is on disk before the child
    // opens it. The directory must exist by then.
    const fs::path input = dir / "answers.txt";
    std::ofstream(input, std::ios::trunc) << answers;  // empty: a closed input
    child.stdin_path = input.string();
    return child;
  }
  // Runs the release's installer to its end, with a guard of 60 s against hanging. `fd3` is lent
  // for the call: the child gets a copy as its descriptor 3, and the caller still has to close its
  // own.
  ChildResult run(const std::vector<std::string>& args, std::map<std::string, std::string> set = {},
                  const std::string& answers = "", std::optional<int> fd3 = std::nullopt) const {
    std::vector<std::string> argv = {installer().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildSetup child_setup = setup(std::move(set), answers);
    child_setup.fd3 = fd3;
    ChildProcess child(argv, child_setup);
    return child.wait(std::chrono::seconds(60));
  }
  // Completes the arguments for an installation from the sample's source directory into this
  // test's target. The argument list is taken by value, so the caller's list stays unchanged.
  std::vector<std::string> local(std::vector<std::string> args) const {
    args.push_back("--source=" + source().string());
    args.push_back("--target=" + target().string());
    return args;
  }
  // Completes the arguments for an installation over the network. Downloads go below temp(), which
  // outlives the run, so a second run with the same arguments finds what the first one fetched.
  std::vector<std::string> network(std::vector<std::string> args) const {
    args.push_back("--net");
    args.push_back("--temp=" + temp().string());
    args.push_back("--target=" + target().string());
    return args;
  }

  static velmor::testing::SampleReleaseServer* sample_;
  static TestHttpServer* server_;
  // GoogleTest makes a new fixture object for each test, so target, downloads and answers start
  // empty every time, unlike the static members above.
  TempDir dir;
};

velmor::testing::SampleReleaseServer* CommandLineInstallTest::sample_ = nullptr;
TestHttpServer* CommandLineInstallTest::server_ = nullptr;

// Selecting lumetra also brings its 64-bit product: the linux64 marker must exist, while the
// record shows one merged section instead of a second one.
TEST_F(CommandLineInstallTest, LocalInstallationInstallsRegistersCopiesAndRecords) {
  const auto r = run(local({"--install=lumetra", "--install=sylvar"}));
  ASSERT_EQ(r.status, 0) << shown(r);
  for (const char* marker : {"lumetra/linux/instanceguid.txt", "lumetra/linux64/instanceguid64.txt",
                             "lumetra/sylvar/bin/instanceguid.txt", "installer/velmor_installer_cmd",
                             "velmor_inspector.log.zip"})
    EXPECT_TRUE(fs::exists(target() / marker)) << marker;
  // The progress file lists the products finished so far in an unfinished installation, so a
  // complete run must have removed it.
  EXPECT_FALSE(fs::exists(target() / ".velmor_installer_progress"));
  const std::string ini = read_file(record());
  EXPECT_THAT(ini, HasSubstr("[lumetra]"));
  EXPECT_THAT(ini, HasSubstr("[sylvar]"));
  // One section for Lumetra with the 64-bit packages merged in.
  EXPECT_THAT(ini, HasSubstr("components = ['Lumetra Subscription Edition', 'Lumetra Help', "
                             "'Lumetra Subscription Edition (64-bit)']"));
  EXPECT_THAT(ini, Not(HasSubstr("[lumetra_64bit]")));
  const std::string text = read_file(log());
  EXPECT_THAT(text, HasSubstr("VELMOR SOFTWARE INSTALLER (version 12.1.0.177)"));
  EXPECT_THAT(text, HasSubstr(">>> Registering Lumetra Subscription Edition ..."));
  EXPECT_THAT(text, HasSubstr("===> Finished."));
  // The run was made without --allow_installer_feedback, and the log has to say that the report
  // was skipped.
  EXPECT_THAT(text, HasSubstr("Installation report was disabled. Skip this process."));
}

// The runs over the network are made one file after the other and with several
// files at once.
const std::vector<std::vector<std::string>> kDownloadModes = {{}, {"--jobs=4"}};

// Returns `args` followed by `more`. Both are left as they were, so the same mode can be appended
// to a new list in each round.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// The server cuts the connection half-way through the setup file. The installer has to ask again
// for the missing half alone, and the joined file must equal the original byte for byte.
TEST_F(CommandLineInstallTest, NetworkInstallationResumesADroppedDownloadFromTheBytesOnDisk) {
  for (const auto& mode : kDownloadModes) {
    SCOPED_TRACE(mode.empty() ? "one at a time" : mode.front());
    // The second mode must find neither the downloads nor the installation of the first. The
    // directory itself is created again because run() writes the answers file into it.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    // relative_path() drops a leading slash from the URL path; joining an absolute path with /
    // would discard the release directory in front of it.
    const std::string setup_file =
        read_file(release() / "htdocs" / fs::path(file_url(LUMETRA_SETUP)).relative_path());
    FileFaults faults;
    faults.drop_at = setup_file.size() / 2;
    // Registering the file anew in each round arms the fault again, so both modes meet one dropped
    // connection.
    server_->add_file(file_url(LUMETRA_SETUP), setup_file, faults);
    // Earlier rounds and tests have left requests for the same file, so the two requests expected
    // below are counted from here.
    const std::size_t before = server_->requests_for(file_url(LUMETRA_SETUP)).size();

    const auto r = run(network(with({"--install=lumetra"}, mode)));
    ASSERT_EQ(r.status, 0) << shown(r);
    const auto requests = server_->requests_for(file_url(LUMETRA_SETUP));
    ASSERT_EQ(requests.size(), before + 2);
    EXPECT_EQ(requests[before].range, "");
    // For a file of 1000 bytes the drop comes at 500, and the second request must ask for
    // "bytes=500-". The first one, asking for the whole file, has an empty range.
    EXPECT_EQ(requests[before + 1].range, "bytes=" + std::to_string(setup_file.size() / 2) + "-");
    EXPECT_EQ(read_file(downloads() / LUMETRA_SETUP), setup_file);
    EXPECT_TRUE(fs::exists(target() / "lumetra/linux/instanceguid.txt"));
    const std::string text = read_file(log());
    EXPECT_THAT(text, HasSubstr("===> Downloads have completed in "));
    // The line for each finished file is checked for the runs with --jobs alone.
    if (!mode.empty()) {
      EXPECT_THAT(text, HasSubstr(std::string(LUMETRA_SETUP) + " ... done, "));
    }
    EXPECT_THAT(read_file(record()), HasSubstr("local_install = False"));
  }
}

// Several files at once: the first product's installer file arrives last (its
// first request is refused, the next follows after the retry wait), yet the
// products are installed in their order, each once its own files are in.
TEST_F(CommandLineInstallTest, WithJobsAProductWhoseFilesFinishLastIsStillInstalledInItsOrder) {
  const std::string setup_file = read_file(release() / "htdocs" / fs::path(file_url(LUMETRA_SETUP)).relative_path());
  FileFaults faults;
  faults.fail_status = 503;
  // One refusal is enough: the retry waits 5 s, and in that time the other file is expected to
  // arrive.
  faults.fail_count = 1;
  server_->add_file(file_url(LUMETRA_SETUP), setup_file, faults);

  const auto r = run(network({"--install=lumetra", "--install=sylvar", "--jobs=4"}));
  ASSERT_EQ(r.status, 0) << shown(r);
  const std::string text = read_file(log());
  // Positions in the log stand for order in time: the text found further on was written later.
  // Each search returns the first occurrence.
  const auto sylvar_done = text.find("SylvarSetup-12.1.0.177-linux.run ... done, ");
  const auto lumetra_done = text.find(std::string(LUMETRA_SETUP) + " ... done, ");
  const auto lumetra_installed = text.find("Installing lumetra...");
  const auto sylvar_installed = text.find("Installing sylvar...");
  // A missing text gives npos, the largest value of the type, and "position < npos" would then
  // hold. The four assertions keep the comparisons below from passing by accident.
  ASSERT_NE(sylvar_done, std::string::npos) << text;
  ASSERT_NE(lumetra_done, std::string::npos) << text;
  ASSERT_NE(lumetra_installed, std::string::npos) << text;
  ASSERT_NE(sylvar_installed, std::string::npos) << text;
  EXPECT_LT(sylvar_done, lumetra_done) << "the first product's file was meant to arrive last";
  // Sylvar's file is complete first, but its installation still has to wait for lumetra, which was
  // selected before it.
  EXPECT_LT(lumetra_done, lumetra_installed);
  EXPECT_LT(lumetra_installed, sylvar_installed);
  EXPECT_THAT(text, HasSubstr("attempt 1 failed (server responded with 503 status); retrying in 5 s"));
  EXPECT_TRUE(fs::exists(target() / "lumetra/sylvar/bin/instanceguid.txt"));
  EXPECT_THAT(read_file(record()), HasSubstr("[sylvar]"));
}

// Several files at once, one of which fails at once (a login rejection is never
// repeated): the product before it is installed, the run ends with the failure
// and no record, and a rerun installs the rest without installing anything twice.
TEST_F(CommandLineInstallTest, WithJobsAFailedFileEndsTheRunAndARerunFinishesIt) {
  const std::string sylvar_path = "sylvar/SylvarSetup-12.1.0.177-linux.run";
  const std::string sylvar_file = read_file(release() / "htdocs" / fs::path(file_url(sylvar_path)).relative_path());
  FileFaults faults;
  faults.fail_status = 407;
  // The refusal is used up by the first run, so the rerun gets the file from the same server
  // without further preparation.
  faults.fail_count = 1;
  server_->add_file(file_url(sylvar_path), sylvar_file, faults);

  const auto args = network({"--install=lumetra", "--install=sylvar", "--jobs=4"});
  const auto r = run(args);
  EXPECT_THAT(r.out, HasSubstr(sylvar_path + " ... failed: Authentication failed")) << shown(r);
  EXPECT_THAT(r.out, HasSubstr("===> Some downloads have failed. Aborting installation."));
  EXPECT_TRUE(fs::exists(downloads() / LUMETRA_SETUP)) << "the other files complete";
  // The record stands for a complete installation, so a run that ended early must not leave one,
  // even if a product was installed.
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_FALSE(fs::exists(target() / "lumetra/sylvar/bin/instanceguid.txt"));
  const std::string first_log = read_file(log());
  EXPECT_THAT(first_log, Not(HasSubstr("Installing sylvar...")));
  // Whether lumetra was installed before the other download failed depends on timing. Both
  // outcomes are accepted, and the rerun is judged by the one that happened: the message about
  // skipping is required if lumetra was already in.
  const bool lumetra_first = first_log.find("Installing lumetra...") != std::string::npos;

  const auto again = run(args);
  ASSERT_EQ(again.status, 0) << shown(again);
  EXPECT_TRUE(fs::exists(target() / "lumetra/sylvar/bin/instanceguid.txt"));
  EXPECT_THAT(read_file(record()), HasSubstr("[sylvar]"));
  if (lumetra_first) {
    EXPECT_THAT(again.out, HasSubstr("Skipping lumetra: already installed by an earlier run"));
  }
  // The log is read after both runs. If the first run installed lumetra, its line must still be
  // the single one; if not, the rerun must have added exactly one.
  const std::string text = read_file(log());
  std::size_t installs = 0;
  // Each search starts one character after the last match, so the loop moves on and ends when find
  // returns npos.
  for (auto at = text.find("Installing lumetra..."); at != std::string::npos; at = text.find("Installing lumetra...", at + 1))
    ++installs;
  EXPECT_EQ(installs, 1u) << "lumetra was installed twice";
}

// No --target is given, so the installer can name none in its hint and prints the word TARGET. The
// log goes beside the downloads, and the target directory must not appear.
TEST_F(CommandLineInstallTest, DownloadOnlyFetchesEverythingAndTellsHowToInstall) {
  const auto r = run({"--install=lumetra", "--install=sylvar", "--download_only", "--temp=" + temp().string()});
  ASSERT_EQ(r.status, 0) << shown(r);
  // The expected text is exact, including the space before the final line break and the order of
  // the products.
  EXPECT_THAT(r.out, HasSubstr("You can complete the installation by executing:\n\n  > velmor_installer_cmd "
                               "--target=TARGET --source=" +
                               downloads().string() + " --install=lumetra --install=sylvar \n"));
  EXPECT_TRUE(fs::exists(downloads() / LUMETRA_SETUP));
  EXPECT_TRUE(fs::exists(downloads() / "sylvar/SylvarSetup-12.1.0.177-linux.run"));
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_THAT(read_file(downloads() / "velmor_installer_12.1.log"), HasSubstr("===> Finished."));

  // The hint works: the downloads are a local source.
  const auto install = run({"--install=lumetra", "--install=sylvar", "--source=" + downloads().string(),
                            "--target=" + target().string()});
  EXPECT_EQ(install.status, 0) << shown(install);
  EXPECT_TRUE(fs::exists(target() / "lumetra/sylvar/bin/instanceguid.txt"));
}

// Three runs meet the same existing installation. The two refusals must leave the record byte for
// byte as it was and add no product; the run with --force replaces the installation.
TEST_F(CommandLineInstallTest, InstallingOverAnExistingInstallationAsksFirst) {
  ASSERT_EQ(run(local({"--install=lumetra"})).status, 0);
  const std::string record_before = read_file(record());

  struct Case {
    std::string name;
    std::vector<std::string> extra;
    std::string answers;
    int status;
  };
  // The order matters: --force has to come last, because it adds Sylvar and rewrites the record,
  // after which the comparisons with record_before would fail.
  for (const Case& c : {Case{"answer n", {}, "n\n", 1}, Case{"closed input", {}, "", 1},
                        Case{"--force", {"--force"}, "", 0}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--install=lumetra", "--install=sylvar"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = run(local(args), {}, c.answers);
    EXPECT_EQ(r.status, c.status) << shown(r);
    // The question is printed in all three cases; with --force the run goes on although the input
    // is empty.
    EXPECT_THAT(r.out, HasSubstr("Do you want to uninstall the previous installation? [y/n]"));
    if (c.status == 1) {
      EXPECT_THAT(r.err, HasSubstr("Error: Cannot install on top of an existing install, terminating process."));
      EXPECT_EQ(read_file(record()), record_before);
      EXPECT_FALSE(fs::exists(target() / "lumetra/sylvar/bin/instanceguid.txt"));
    } else {
      // Uninstalled, installed again in update mode: no registration, the record
      // gains the new product.
      EXPECT_THAT(r.out, HasSubstr("Uninstall Lumetra Subscription Edition have completed succesfully!"));
      // The first installation registered the product, but this is another process with its own
      // output, so a registration line here could come from the second installation alone.
      EXPECT_THAT(r.out, Not(HasSubstr(">>> Registering")));
      EXPECT_TRUE(fs::exists(target() / "lumetra/sylvar/bin/instanceguid.txt"));
      EXPECT_THAT(read_file(record()), HasSubstr("[sylvar]"));
      EXPECT_THAT(read_file(record()), HasSubstr("[lumetra]"));
    }
  }
}

// Removes one product, then what is left, then tries a directory that does not exist. After the
// first step the other product's marker must still be there.
TEST_F(CommandLineInstallTest, UninstallRemovesTheNamedProductsThenEverything) {
  ASSERT_EQ(run(local({"--install=lumetra", "--install=sylvar"})).status, 0);

  const auto one = run({"--uninstall=sylvar", "--force", "--target=" + target().string()});
  ASSERT_EQ(one.status, 0) << shown(one);
  EXPECT_FALSE(fs::exists(target() / "lumetra/sylvar/bin/instanceguid.txt"));
  EXPECT_TRUE(fs::exists(target() / "lumetra/linux/instanceguid.txt"));

  // The installer copied into the installation removes the rest, itself included.
  const auto rest = run({"--uninstall=", "--force", "--target=" + target().string()});
  ASSERT_EQ(rest.status, 0) << shown(rest);
  EXPECT_FALSE(fs::exists(target() / "lumetra/linux/instanceguid.txt"));
  EXPECT_FALSE(fs::exists(target() / "installer"));
  // Nothing stays, not even what the registration tool and the JTAG server wrote.
  EXPECT_FALSE(fs::exists(target() / "lumetra/common/qn2id.txt"));
  EXPECT_FALSE(fs::exists(target() / "lumetra/common/jtagserver.txt"));
  // The directory itself must be gone too, which would fail if a single file written after the
  // installation had been left in it.
  EXPECT_FALSE(fs::exists(target()));

  // The target is a path that was not created. The run ends with status 1, and the message names
  // the file it looked for below that directory.
  const auto missing = run({"--uninstall=lumetra", "--target=" + (dir / "nowhere").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("Cannot find Velmor Installer XML file : " + (dir / "nowhere").string() +
                                     "/installer/velmor_installer_linux.xml \nPlease specify --target=INSTALL_DIR"));
}

// Each case must fail with its own message before the first product is touched. The cases share
// one target, which is possible because none of them may put anything there.
TEST_F(CommandLineInstallTest, BadSelectionsAndSourcesFailBeforeAnythingIsInstalled) {
  // A source without Sylvar's installer.
  const fs::path partial = dir / "partial";
  fs::copy(source(), partial, fs::copy_options::recursive);
  // Lumetra's installer stays in the copy. If the sources were checked product by product during
  // the installation, lumetra would already be in place when Sylvar's file turned out to be
  // missing.
  fs::remove(partial / "sylvar/SylvarSetup-12.1.0.177-linux.run");

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string error;
  };
  const std::string t = "--target=" + target().string();
  const std::string s = "--source=" + source().string();
  for (const Case& c : {
           Case{"missing file", {"--install=lumetra", "--install=sylvar", "--source=" + partial.string(), t},
                "An installation file ('" + (partial / "sylvar/SylvarSetup-12.1.0.177-linux.run").string() +
                    "') for the Sylvar DSP Builder software is missing"},
           Case{"families without devices", {"--install=sylvar", "--families=Vantis", s, t},
                "The --families option need to specify together with --install=lumetra or --install=devices"},
           Case{"unknown family", {"--install=devices", "--families= Nowhere ", s, t},
                "Nowhere not in the Device Subscription Edition support list. Device Subscription Edition support "
                "choices are: Aster, Aster II, Corvan, Corvan GX, Meridian"},
           Case{"unknown product", {"--install=nonesuch", s, t}, "nonesuch is not a valid product."},
       }) {
    SCOPED_TRACE(c.name);
    const auto r = run(c.args);
    EXPECT_EQ(r.status, 1) << shown(r);
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.error));
    // Checking for the product directory rather than for the target as a whole leaves room for
    // other files, such as a log, that a failed run may write.
    EXPECT_FALSE(fs::exists(target() / "lumetra")) << "nothing is installed";
  }
}

// "Corvan ,Aster II" has spaces around one name and inside the other: the outer ones are trimmed,
// the inner one is part of the name.
TEST_F(CommandLineInstallTest, FamilyNamesMatchAfterTrimmingAndLimitTheDevicePackages) {
  const auto r = run(local({"--install=lumetra", "--install=devices", "--families= Corvan ,Aster II"}));
  ASSERT_EQ(r.status, 0) << shown(r);
  const std::string text = read_file(log());
  EXPECT_THAT(text, HasSubstr("devices/corvan/corvan_1.lda"));
  EXPECT_THAT(text, HasSubstr("devices/aster2/aster2_1.lda"));
  // The closing slash matters: "devices/aster" would also match "devices/aster2/aster2_1.lda",
  // which has to be there. Choosing Aster II must not bring in Aster.
  EXPECT_THAT(text, Not(HasSubstr("devices/aster/")));
  EXPECT_THAT(text, Not(HasSubstr("devices/meridian/")));
}

TEST_F(CommandLineInstallTest, AWrongDigestStopsTheRunAndInstallsNothing) {
  std::string setup_file = read_file(release() / "htdocs" / fs::path(file_url(LUMETRA_SETUP)).relative_path());
  // Flipping one bit changes a byte, for example 0x61 to 0x41, and keeps the length. A check of
  // the size cannot notice it, so the digest has to.
  setup_file[setup_file.size() / 2] ^= 0x20;  // same size, other bytes
  server_->add_file(file_url(LUMETRA_SETUP), setup_file);

  const auto r = run(network({"--install=lumetra"}));
  // Put back right after the run, before the checks, so that the tests that follow download the
  // proper file again.
  sample_->restore(LUMETRA_SETUP);
  EXPECT_EQ(r.status, 1) << shown(r);
  // Both streams are searched together here; the count below then requires the message on standard
  // error itself.
  EXPECT_THAT(r.out + r.err, HasSubstr("does not match expected value"));
  EXPECT_FALSE(fs::exists(target() / "lumetra"));
  EXPECT_FALSE(fs::exists(record()));
  // The error that ended the run is on standard error once, and in the log once.
  auto count = [](const std::string& text, const std::string& what) {
    int n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // One occurrence shows that the error is neither lost nor printed again on its way out of the
  // installer.
  EXPECT_EQ(count(r.err, "does not match expected value"), 1) << r.err;
  EXPECT_EQ(count(read_file(log()), "Error: md5sum "), 1) << read_file(log());
}

// A run whose download fails tells a script so: status 1, the reason on
// standard error, and the same status in the status output.
TEST_F(CommandLineInstallTest, AFailedDownloadEndsWithStatusOneAndItsReason) {
  FileFaults faults;
  faults.fail_status = 404;
  // More refusals than the installer will make attempts, so the download fails for good.
  faults.fail_count = 1000;
  server_->add_file(file_url(LUMETRA_SETUP), "", faults);
  const fs::path status_file = dir / "status.jsonl";
  // Opened without O_CLOEXEC, so the descriptor also reaches the child if its number is already 3
  // and the copy onto 3 has nothing to do.
  const int fd = ::open(status_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  std::vector<std::string> args = network({"--install=lumetra", "--status-fd=3"});
  const auto r = run(args, {}, "", fd);
  ::close(fd);
  sample_->restore(LUMETRA_SETUP);
  EXPECT_EQ(r.status, 1) << shown(r);
  EXPECT_THAT(r.err, HasSubstr("Error: Some downloads have failed: lumetra: "));
  EXPECT_THAT(r.err, HasSubstr("404"));
  EXPECT_THAT(r.out, HasSubstr("===> Some downloads have failed. Aborting installation."));
  EXPECT_FALSE(fs::exists(target() / "lumetra"));
  // The status output is one JSON object a line, and the summary is the last of them. The file is
  // read after the child has ended, so nothing can be added behind that line.
  std::istringstream lines(read_file(status_file));
  std::string line, last;
  while (std::getline(lines, line)) last = line;
  // With false as third argument a malformed text gives a discarded value instead of a parse
  // exception.
  const nlohmann::json summary = nlohmann::json::parse(last, nullptr, false);
  // The defaults, -1 and the empty text, differ from the expected values, so a missing key fails
  // the check as a wrong value does.
  EXPECT_EQ(summary.value("exit_status", -1), 1) << last;
  EXPECT_EQ(summary.value("result", ""), "download_failed") << last;
}

// The products are installed when the record cannot be written: the run
// finishes with status 0 and a warning naming the file and the reason.
TEST_F(CommandLineInstallTest, ARecordThatCannotBeWrittenIsAWarningNotAFailure) {
  // A directory where the record belongs can be neither read nor replaced.
  fs::create_directories(record() / "in_the_way");
  const fs::path status_file = dir / "status.jsonl";
  const int fd = ::open(status_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const auto r = run(local({"--install=lumetra", "--status-fd=3"}), {}, "", fd);
  ::close(fd);
  EXPECT_EQ(r.status, 0) << shown(r);
  EXPECT_THAT(r.out, HasSubstr("Warning: The installation record could not be written: "));
  EXPECT_THAT(r.out, HasSubstr(record().string()));
  EXPECT_TRUE(fs::exists(target() / "lumetra/linux/instanceguid.txt"));
  EXPECT_THAT(read_file(log()), HasSubstr("Warning: The installation record could not be written: "));
  std::istringstream lines(read_file(status_file));
  std::string line, last;
  while (std::getline(lines, line)) last = line;
  const nlohmann::json summary = nlohmann::json::parse(last, nullptr, false);
  EXPECT_EQ(summary.value("exit_status", -1), 0) << last;
  // Stops the test if the key is missing, and the next line does so if the count is wrong: reading
  // an absent entry below would not be valid.
  ASSERT_TRUE(summary.contains("warnings")) << last;
  ASSERT_EQ(summary["warnings"].size(), 1u) << last;
  // The warning must name the path, so that a script reading nothing but the summary can tell
  // which file is concerned.
  EXPECT_THAT(summary["warnings"][0].get<std::string>(), HasSubstr(record().string()));
}

// With --remove_temp the success report still carries its data: the
// temporary directory goes only after the report was sent.
TEST_F(CommandLineInstallTest, TheSuccessReportIsSentBeforeTheDownloadsAreRemoved) {
  // The count before the run lets the test find its own report among those of other tests on the
  // shared server.
  const std::size_t before = server_->requests_for("/installer/report/success/").size();
  const auto r = run(network({"--install=lumetra", "--remove_temp", "--allow_installer_feedback"}));
  ASSERT_EQ(r.status, 0) << shown(r);
  EXPECT_THAT(r.out, HasSubstr("*** Reported success to "));
  EXPECT_THAT(r.out, Not(HasSubstr("sent without its data")));
  const auto reports = server_->requests_for("/installer/report/success/");
  ASSERT_EQ(reports.size(), before + 1);
  EXPECT_FALSE(reports.back().body.empty());
  // Together with the report's body, which must not be empty, this shows the order: the data was
  // read first, and the directory was removed afterwards.
  EXPECT_FALSE(fs::exists(downloads()));
}

// Sylvar's installer is made to fail after lumetra is complete. The first run must report it and
// keep what was done; the second must install the rest without repeating lumetra.
TEST_F(CommandLineInstallTest, AFailingProductInstallerIsReportedAndARestartFinishesTheInstallation) {
  // The installation is local, but with feedback allowed the failure report still goes to the test
  // server, where its parameters can be read.
  const auto failed = run(local({"--install=lumetra", "--install=sylvar", "--allow_installer_feedback"}),
                          {{"VELMOR_SAMPLE_FAIL", "sylvar"}});
  EXPECT_EQ(failed.status, 1) << shown(failed);
  EXPECT_THAT(failed.err, HasSubstr("SylvarSetup-12.1.0.177-linux.run"));
  EXPECT_THAT(failed.out, HasSubstr("*** Reported failure to "));
  const auto reports = server_->requests_for(FAILURE_REPORT);
  // This is an absolute count, not one from a starting value: it holds as long as no other test of
  // the suite makes the installer send a failure report earlier.
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0].params.at("reason"), HasSubstr("failed with return status '1'"));
  EXPECT_FALSE(fs::exists(record()));
  // The progress file names lumetra as finished, and that is what the next run uses to skip it.
  EXPECT_THAT(read_file(target() / ".velmor_installer_progress"), HasSubstr("lumetra\n"));
  // The inspector ran after the failure, and the error says where its archive is.
  EXPECT_TRUE(fs::exists(target() / "velmor_inspector.log.zip"));
  EXPECT_THAT(failed.err, HasSubstr("The diagnostics archive for support is " +
                                    (target() / "velmor_inspector.log.zip").string()));

  // The same command again: Lumetra is kept as the stopped run left it, Sylvar is
  // installed, the installation is registered and recorded as a whole.
  const auto again = run(local({"--install=lumetra", "--install=sylvar"}));
  ASSERT_EQ(again.status, 0) << shown(again);
  EXPECT_THAT(again.out, HasSubstr("Skipping lumetra: already installed by an earlier run"));
  // A half-finished installation has no record and must not count as an existing one, so the
  // question about uninstalling has no place here.
  EXPECT_THAT(again.out, Not(HasSubstr("[y/n]")));
  EXPECT_THAT(again.out, HasSubstr(">>> Registering Lumetra Subscription Edition ..."));
  EXPECT_TRUE(fs::exists(target() / "lumetra/sylvar/bin/instanceguid.txt"));
  EXPECT_TRUE(fs::exists(target() / "installer/velmor_installer_cmd"));
  EXPECT_FALSE(fs::exists(target() / ".velmor_installer_progress"));
  EXPECT_THAT(read_file(record()), HasSubstr("[sylvar]"));
  // Lumetra's packages were installed by the earlier run, yet the record written now must list
  // them too.
  EXPECT_THAT(read_file(record()), HasSubstr("'Lumetra Subscription Edition (64-bit)'"));
}

// An installer directory whose release delivers a service pack.
fs::path service_pack_installer(const TempDir& dir, const fs::path& release) {
  const fs::path copy = dir / "sp_installer";
  // The release is shared by the whole suite, so the change to release.xml is made in a copy of
  // the installer directory.
  fs::copy(release / "installer", copy, fs::copy_options::recursive);
  replace_in_file(copy / "release.xml", "patch_only=\"\"", "patch_only=\"1\"");
  return copy / "velmor_installer_cmd";
}

// Goes through the states one after the other: no installation (refused), an unpatched one
// (patched without a question), and a patched one, where the answer decides. Each step builds on
// the target the step before left.
TEST_F(CommandLineInstallTest, ServicePackPatchesAnInstallationAndAsksBeforePatchingAgain) {
  const fs::path sp = service_pack_installer(dir, release());
  // run() starts the release's own installer, so the changed copy is started directly, with the
  // same environment and guard.
  auto run_sp = [&](const std::string& answers) {
    ChildProcess child({sp.string(), "--install=lumetra", "--source=" + source().string(), "--target=" + target().string()},
                       setup({}, answers));
    return child.wait(std::chrono::seconds(60));
  };

  const auto empty = run_sp("");
  EXPECT_EQ(empty.status, 1) << shown(empty);
  EXPECT_THAT(empty.err, HasSubstr("You must install the service pack in the same directory as an existing Lumetra"));

  ASSERT_EQ(run(local({"--install=lumetra"})).status, 0);
  // The input is empty, so success here also shows that patching an unpatched installation needs
  // no answer.
  const auto unpatched = run_sp("");
  EXPECT_EQ(unpatched.status, 0) << shown(unpatched);
  EXPECT_THAT(unpatched.out, HasSubstr("Installing lumetra..."));
  EXPECT_THAT(unpatched.out, Not(HasSubstr("already updated")));

  // A patched installation: "n" stops with status 0 before anything runs.
  std::ofstream(target() / "lumetra/.12.1_installed") << "";
  const auto patched = run_sp("n\n");
  // Declining to patch again is a normal end with status 0, unlike declining to replace an
  // installation, which ends with 1.
  EXPECT_EQ(patched.status, 0) << shown(patched);
  EXPECT_THAT(patched.out, HasSubstr("is already updated to version 12.1. Do you want to install the service pack "
                                     "version 12.1 again?"));
  EXPECT_THAT(patched.out, Not(HasSubstr("Installing lumetra...")));
  const auto again = run_sp("y\n");
  EXPECT_EQ(again.status, 0) << shown(again);
  EXPECT_THAT(again.out, HasSubstr("Installing lumetra..."));
}

// Waits until the file holds at least `bytes` bytes; false after a few seconds.
bool wait_for_size(const fs::path& path, std::uintmax_t bytes) {
  // 500 rounds of 10 ms make about 5 s. A file that does not exist yet is an ordinary state here
  // and leads to the next round.
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    // On an error file_size returns the largest value of its type, which passes the comparison;
    // testing `ec` afterwards is what rejects a missing file.
    if (fs::file_size(path, ec) >= bytes && !ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// The server stops sending half-way, which holds the installer at a known point while a signal is
// sent. The bytes on disk must survive, and a second run must fetch the other half alone. This is
// done for Ctrl+C, for a kill, and for Ctrl+C with several jobs.
TEST_F(CommandLineInstallTest, ARunStoppedDuringItsDownloadResumesWhenStartedAgain) {
  const std::string setup_file = read_file(release() / "htdocs" / fs::path(file_url(LUMETRA_SETUP)).relative_path());
  const std::uint64_t stall_at = setup_file.size() / 2;
  for (const auto& [signal_number, jobs] : std::vector<std::pair<int, std::string>>{
           {SIGINT, ""}, {SIGKILL, ""}, {SIGINT, "--jobs=4"}}) {
    SCOPED_TRACE((signal_number == SIGINT ? "Ctrl+C " : "killed ") + jobs);
    // A directory for each case keeps the cases apart. The fixture's own directory holds just the
    // answers file here, so the paths are spelled out instead of using network().
    TempDir run_dir;
    FileFaults faults;
    faults.stall_at = stall_at;  // the first request stops sending half-way
    // Registering the file again for each case makes the next first request stall once more.
    server_->add_file(file_url(LUMETRA_SETUP), setup_file, faults);
    const std::size_t requests_before = server_->requests_for(file_url(LUMETRA_SETUP)).size();
    std::vector<std::string> args = {installer().string(), "--install=lumetra", "--net",
                                     "--temp=" + (run_dir / "temp").string(),
                                     "--target=" + (run_dir / "target").string()};
    if (!jobs.empty()) args.push_back(jobs);
    const fs::path partial = run_dir / "temp/velmor_12.1_177" / LUMETRA_SETUP;
    {
      ChildProcess child(args, setup());
      // The signal is sent once all the bytes the server will deliver are on disk, so the size is
      // exact afterwards. If the wait fails, the test returns and the destructor of `child` kills
      // the installer.
      ASSERT_TRUE(wait_for_size(partial, stall_at)) << "the download did not reach the stall";
      ::kill(child.pid(), signal_number);
      const auto stopped = child.wait(std::chrono::seconds(30));
      // SIGKILL cannot be caught, so the installer can neither print a message nor choose a
      // status; these checks apply to SIGINT alone.
      if (signal_number == SIGINT) {
        // 130 is the shell's convention for an end by Ctrl+C: 128 plus 2, the number of SIGINT.
        EXPECT_EQ(stopped.status, 130) << shown(stopped);
        EXPECT_THAT(stopped.out, HasSubstr("\nCtrl+C pressed. Aborting ..."));
      }
    }
    // With a file of 1000 bytes, 500 must be on disk now, and the second run must ask for
    // "bytes=500-".
    EXPECT_EQ(fs::file_size(partial), stall_at) << "the bytes received are kept";
    EXPECT_FALSE(fs::exists(run_dir / "target/installer/velmor_installer.ini"));

    std::vector<std::string> again_args(args.begin() + 1, args.end());
    std::vector<std::string> argv = {installer().string()};
    argv.insert(argv.end(), again_args.begin(), again_args.end());
    ChildProcess again(argv, setup());
    const auto finished = again.wait(std::chrono::seconds(60));
    ASSERT_EQ(finished.status, 0) << shown(finished);
    const auto requests = server_->requests_for(file_url(LUMETRA_SETUP));
    // One stalled request and one resumed request; a third would mean that the download was
    // started over or repeated.
    ASSERT_EQ(requests.size(), requests_before + 2);
    EXPECT_EQ(requests.back().range, "bytes=" + std::to_string(stall_at) + "-");
    EXPECT_EQ(read_file(partial), setup_file);
    EXPECT_TRUE(fs::exists(run_dir / "target/lumetra/linux/instanceguid.txt"));
    EXPECT_THAT(read_file(run_dir / "target/installer/velmor_installer.ini"), HasSubstr("[lumetra]"));
  }
}

// Whether a running program's command line mentions `text`.
bool program_running_with(const std::string& text) {
  // Each process has a directory in /proc whose cmdline holds its arguments separated by zero
  // bytes. `text` must therefore lie within a single argument, as a target path does.
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string cmdline = read_file(entry.path() / "cmdline");
    if (cmdline.find(text) != std::string::npos) return true;
  }
  return false;
}

// Kills every program whose command line mentions `text` (what a reboot would do
// to a product installer left behind by a killed installer).
void kill_programs_with(const std::string& text) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only names made of digits are processes. Others, such as "self", would make stoi throw, and
    // "self" stands for the calling process.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The text has to be specific, since whatever process mentions it is killed; the caller passes
    // the path of its own target directory.
    if (read_file(entry.path() / "cmdline").find(text) != std::string::npos) ::kill(std::stoi(name), SIGKILL);
  }
}

// SIGKILL gives the installer no chance to clean up, so the second run has to work from what is on
// disk: the progress file, a finished lumetra and a partly installed 64-bit product.
TEST_F(CommandLineInstallTest, ARunKilledDuringItsInstallationFinishesWhenStartedAgain) {
  const std::vector<std::string> args = {installer().string(), "--install=lumetra", "--install=sylvar",
                                         "--source=" + source().string(), "--target=" + target().string()};
  {
    ChildProcess child(args, setup({{"VELMOR_SAMPLE_SLEEP", "0.1"}}));
    // Killed while the second product's installer runs, after Lumetra was finished.
    const fs::path second = target() / "lumetra/.lumetra_64bit_install_files.txt";
    // 2000 rounds of 5 ms make about 10 s; the short interval leaves time to send the signal
    // before the product is finished.
    for (int i = 0; i < 2000 && !fs::exists(second); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(second)) << "the second product installer did not start";
    ::kill(child.pid(), SIGKILL);
    // wait() reads until the output pipes close, so it can outlast the killed installer for as
    // long as another process holds their write ends. The result is not needed.
    child.wait(std::chrono::seconds(30));
  }
  // A product installer survives the death of its parent and would go on writing into the target
  // during the second run. It is found by the target path in its arguments.
  kill_programs_with(target().string());
  EXPECT_FALSE(fs::exists(record()));
  // The line breaks on both sides demand a whole line, so "lumetra_64bit" is not taken for
  // lumetra.
  EXPECT_THAT(read_file(target() / ".velmor_installer_progress"), HasSubstr("\nlumetra\n"));

  ChildProcess again(args, setup());
  const auto finished = again.wait(std::chrono::seconds(60));
  ASSERT_EQ(finished.status, 0) << shown(finished);
  EXPECT_THAT(finished.out, HasSubstr("Skipping lumetra: already installed by an earlier run"));
  // The product that was interrupted is not in the progress file and is installed again from its
  // beginning.
  EXPECT_THAT(finished.out, HasSubstr("Installing lumetra_64bit..."));
  EXPECT_THAT(finished.out, Not(HasSubstr("[y/n]")));
  for (const char* marker : {"lumetra/linux/instanceguid.txt", "lumetra/linux64/instanceguid64.txt",
                             "lumetra/sylvar/bin/instanceguid.txt", "installer/velmor_installer_cmd"})
    EXPECT_TRUE(fs::exists(target() / marker)) << marker;
  const std::string ini = read_file(record());
  EXPECT_THAT(ini, HasSubstr("[sylvar]"));
  EXPECT_THAT(ini, HasSubstr("'Lumetra Subscription Edition (64-bit)'"));
  EXPECT_FALSE(fs::exists(target() / ".velmor_installer_progress"));
}

TEST_F(CommandLineInstallTest, CtrlCDuringAProductInstallerKillsItAndLeavesNoRecord) {
  // Built directly rather than through run(), because the test needs the pid while the installer
  // is still running.
  ChildProcess child({installer().string(), "--install=lumetra", "--source=" + source().string(),
                      "--target=" + target().string()},
                     setup({{"VELMOR_SAMPLE_SLEEP", "0.2"}}));
  const fs::path started = target() / "lumetra/.lumetra_install_files.txt";
  // The list of installed files shows that the product installer has started; up to 500 rounds of
  // 10 ms, about 5 s, are allowed for it.
  for (int i = 0; i < 500 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(started)) << "the product installer did not start";
  ::kill(child.pid(), SIGINT);
  const auto stopped = child.wait(std::chrono::seconds(30));
  EXPECT_EQ(stopped.status, 130) << shown(stopped);
  EXPECT_THAT(stopped.out, HasSubstr("\nCtrl+C pressed. Aborting ..."));
  // Ctrl+C in a terminal reaches the whole foreground group, but this signal goes to the installer
  // alone, so it has to end its product installer itself.
  EXPECT_FALSE(program_running_with(target().string())) << "a product installer is still running";
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_FALSE(fs::exists(target() / "lumetra/linux/instanceguid.txt"));
}


// The paths that differ between two listings of a tree, one a line.
std::string changed_entries(const velmor::testing::TreeListing& before, const velmor::testing::TreeListing& after) {
  // Two passes: the first finds new and changed paths, the second those that are gone. With a=1,
  // b=1 before and a=2, c=1 after, the lines are "changed a", "added c" and "removed b". Equal
  // listings give an empty text.
  std::string changed;
  for (const auto& [path, what] : after)
    if (!before.count(path) || before.at(path) != what) changed += (before.count(path) ? "changed " : "added ") + path + "\n";
  for (const auto& [path, what] : before)
    if (!after.count(path)) changed += "removed " + path + "\n";
  return changed;
}

// The paths below `root` with their sizes, without reading the files.
std::map<std::string, std::uintmax_t> entry_names(const fs::path& root) {
  // Directories are entered with size 0. A file rewritten with other bytes of the same length is
  // not noticed, which is the price of not reading the contents.
  std::map<std::string, std::uintmax_t> names;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    names[fs::relative(entry.path(), root).string()] = entry.is_regular_file() ? entry.file_size() : 0;
  return names;
}

// --check: each failing check alone, and every check passing, for local and
// network runs; nothing is created, written or removed in any case.
TEST_F(CommandLineInstallTest, PreflightCheckNamesEachFailureAloneAndLeavesNothingBehind) {
  // Kept apart from the listed directory: listing reads every file.
  TempDir sources;
  const fs::path partial = sources / "partial";
  fs::copy(source(), partial, fs::copy_options::recursive);
  fs::remove(partial / "sylvar/SylvarSetup-12.1.0.177-linux.run");
  // A regular file to be used as a parent directory, where no target can be created.
  dir.write("a_file", "x");
  // run() writes this file before each child starts. With the same empty content in place
  // beforehand, it does not show up as a difference between the listings.
  dir.write("answers.txt", "");  // the closed input every run gets
  const std::string t = "--target=" + target().string();
  const std::string s = "--source=" + source().string();
  // A port nothing listens on, for a proxy that cannot be reached.
  const std::string closed_proxy = "--proxyhost=127.0.0.1:" + std::to_string(server_->port() == 19 ? 20 : 19);

  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string failure;  // the one FAIL line's start; empty: every check passes
    // Optional steps around a run; an empty function counts as false and is skipped.
    std::function<void()> before = nullptr;
    std::function<void()> after = nullptr;
  };
  // Kept so that the case of the missing catalogue can put the real content back after its run.
  const std::string catalogue = read_file(release() / "htdocs" / fs::path(CATALOGUE_PATH).relative_path());
  const std::vector<Case> cases = {
      {"local, all pass", local({"--check", "--install=lumetra", "--install=sylvar"}), ""},
      {"network, all pass", network({"--check", "--install=lumetra"}), ""},
      {"bad option value", {"--check", "--all", "--temp=relative/dir", t},
       "FAIL options: Specify an absolute path name. The Velmor Installer does not support relative path names. "
       "-- fix: "},
      {"missing catalogue", network({"--check", "--install=lumetra"}), "FAIL catalogue: ",
       [&] {
         FileFaults faults;
         faults.fail_status = 404;
         faults.fail_count = 1000;
         server_->add_file(std::string(CATALOGUE_PATH) + "/", catalogue, faults);
       },
       [&] { server_->add_file(std::string(CATALOGUE_PATH) + "/", catalogue); }},
      {"unknown product", local({"--check", "--install=nonesuch"}), "FAIL selection: nonesuch is not a valid product."},
      {"incomplete source", {"--check", "--install=lumetra", "--install=sylvar", "--source=" + partial.string(), t},
       "FAIL source: An installation file ('" + (partial / "sylvar/SylvarSetup-12.1.0.177-linux.run").string() +
           "') for the Sylvar DSP Builder software is missing"},
      {"bad target path", {"--check", "--install=lumetra", s, "--target=" + (dir / "my target").string()},
       "FAIL target path: The path name '" + (dir / "my target").string() + "' contains an illegal character."},
      {"proxy unreachable", network({"--check", "--install=lumetra", closed_proxy}),
       "FAIL connection: Cannot make a connection to Internet"},
      {"unwritable directory", {"--check", "--install=lumetra", s, "--target=" + (dir / "a_file/sub").string()},
       "FAIL directories: '" + (dir / "a_file").string() + "' is not a directory, so '" +
           (dir / "a_file/sub").string() + "' cannot be created"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    // Taken after `before` has run and directly ahead of the check, so the comparison covers the
    // child's work and nothing else.
    const auto before = velmor::testing::list_tree(dir.path());
    const auto installer_before = entry_names(release() / "installer");
    const auto r = run(c.args);
    // The server is shared, so its file is put back before anything is compared.
    if (c.after) c.after();
    EXPECT_EQ(changed_entries(before, velmor::testing::list_tree(dir.path())), "") << "the check left something behind";
    // The installer must not write beside itself either, and that directory lies outside the
    // listed one.
    EXPECT_EQ(entry_names(release() / "installer"), installer_before) << "nothing beside the installer";
    EXPECT_EQ(r.status, c.failure.empty() ? 0 : 1) << shown(r);
    std::istringstream lines(r.out);
    std::vector<std::string> failed;
    std::string line;
    int checks = 0;
    while (std::getline(lines, line)) {
      // rfind with position 0 tests for a prefix. The loop stops at the verdict and leaves it in
      // `line` for the comparisons below.
      if (line.rfind("CHECK ", 0) == 0) break;
      ++checks;
      EXPECT_TRUE(line.rfind("PASS ", 0) == 0 || line.rfind("FAIL ", 0) == 0 || line.rfind("SKIP ", 0) == 0) << line;
      if (line.rfind("FAIL ", 0) == 0) failed.push_back(line);
    }
    // All eleven checks must have a line whatever the outcome; those that cannot be made after a
    // failure appear as SKIP.
    EXPECT_EQ(checks, 11) << shown(r);
    if (c.failure.empty()) {
      EXPECT_TRUE(failed.empty()) << shown(r);
      EXPECT_EQ(line, "CHECK PASSED");
    } else {
      // Exactly one failure: a fault in one place must not make later checks fail as well, or the
      // user would be sent after the wrong cause.
      ASSERT_EQ(failed.size(), 1u) << shown(r);
      EXPECT_THAT(failed[0], ::testing::StartsWith(c.failure));
      EXPECT_THAT(failed[0], HasSubstr(" -- fix: "));
      EXPECT_EQ(line, "CHECK FAILED: 1 of 11 checks failed");
    }
  }
}

// An occupied target fails the check unless --force is given, and then the line tells what would
// be uninstalled. Both runs must leave the installation as it is.
TEST_F(CommandLineInstallTest, PreflightCheckOfAnOccupiedTargetWantsForce) {
  ASSERT_EQ(run(local({"--install=sylvar", "--install=lumetra"})).status, 0);
  // Listed after the installation, whose run has already left the empty answers file, so the later
  // runs add no new file.
  const auto before = velmor::testing::list_tree(dir.path());
  const auto asked = run(local({"--check", "--install=lumetra"}));
  EXPECT_EQ(asked.status, 1) << shown(asked);
  EXPECT_THAT(asked.out, HasSubstr("FAIL existing installation: '" + target().string() +
                                   "' holds an installation of Lumetra Subscription Edition"));
  const auto forced = run(local({"--check", "--install=lumetra", "--force"}));
  EXPECT_EQ(forced.status, 0) << shown(forced);
  EXPECT_THAT(forced.out, HasSubstr("PASS existing installation: --force uninstalls Lumetra Subscription Edition"));
  EXPECT_EQ(velmor::testing::list_tree(dir.path()), before);
}

// The lines a run wrote to its status descriptor, each parsed as JSON.
std::vector<nlohmann::json> status_objects(const std::string& text) {
  // A line that is not a JSON object fails the test but does not end it; it is dropped, and the
  // callers receive objects alone.
  std::vector<nlohmann::json> objects;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
    EXPECT_TRUE(object.is_object()) << line;
    if (object.is_object()) objects.push_back(std::move(object));
  }
  return objects;
}

// Checks what every status output must hold and returns its summary.
nlohmann::json check_status_output(const std::vector<nlohmann::json>& objects) {
  // The complete set of event names; a new kind of event in the installer has to be added here.
  static const std::set<std::string> events = {"start",   "phase", "check",  "product", "package",
                                               "progress", "retry", "result", "summary"};
  EXPECT_FALSE(objects.empty());
  // The fatal assertions of GoogleTest work in void functions alone, so the early return is
  // written out; front() and back() need at least one object.
  if (objects.empty()) return {};
  EXPECT_EQ(objects.front().value("event", ""), "start");
  std::map<std::string, int> percent;  // by product and package
  for (std::size_t i = 0; i < objects.size(); ++i) {
    const nlohmann::json& o = objects[i];
    EXPECT_TRUE(events.count(o.value("event", ""))) << o.dump();
    EXPECT_TRUE(o.contains("elapsed")) << o.dump();
    // Compares two truth values: with five objects the name must be "summary" at index 4 and
    // something else at 0 to 3.
    EXPECT_EQ(o.value("event", "") == "summary", i + 1 == objects.size()) << "the summary comes last, once";
    if (o.value("event", "") != "progress") continue;
    // Products and packages may report in turn when several files are loaded, so each pair has its
    // own last percentage.
    const std::string key = o.value("product", "") + "/" + o.value("package", "");
    const int p = o.value("percent", -1);
    EXPECT_GE(p, 0);
    EXPECT_LE(p, 100);
    if (percent.count(key)) {
      // The value must rise strictly: 40 after 30 passes, while 40 after 40 fails just as 20 does.
      // A resumed download must therefore not report a value again.
      EXPECT_GT(p, percent[key]) << "percent goes down in " << key;
    }
    percent[key] = p;
  }
  // Each package that reported progress at all must have ended at 100.
  for (const auto& [key, last] : percent) EXPECT_EQ(last, 100) << key;
  return objects.back();
}

// The record's products with their components, as the summary must list them.
std::map<std::string, std::string> record_products(const std::string& ini) {
  std::map<std::string, std::string> products;
  std::istringstream lines(ini);
  std::string line, section;
  while (std::getline(lines, line)) {
    // Strips the brackets: "[lumetra]" has 9 characters, and 7 from position 1 on are "lumetra".
    // The section applies to the lines that follow until the next header.
    if (line.size() > 2 && line.front() == '[') section = line.substr(1, line.size() - 2);
    // 13 is the length of "components = ", so the list remains with its brackets and quotes. The
    // Settings section is no product and is left out.
    if (section != "Settings" && line.rfind("components = ", 0) == 0) products[section] = line.substr(13);
  }
  return products;
}

std::map<std::string, std::string> summary_products(const nlohmann::json& summary) {
  std::map<std::string, std::string> products;
  for (const auto& p : summary["installed"]) {
    std::string list;
    // Writes the packages in the form the record uses, so that the two maps can be compared as
    // text: packages A and B become "['A', 'B']".
    for (const auto& package : p["packages"]) list += (list.empty() ? "'" : ", '") + package.get<std::string>() + "'";
    products[p["product"].get<std::string>()] = "[" + list + "]";
  }
  return products;
}

TEST_F(CommandLineInstallTest, StatusOutputOfLocalAndNetworkInstallationsEndsWithTheRecordedSummary) {
  for (const bool net : {false, true}) {
    SCOPED_TRACE(net ? "network" : "local");
    // Without this the network round would meet the installation of the local round and ask about
    // uninstalling it.
    fs::remove_all(target());
    const fs::path status_file = dir / "status.jsonl";
    // Emptied for each round, so the events of the local run cannot mix with those of the network
    // run.
    const int fd = ::open(status_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<std::string> args = {"--install=lumetra", "--install=sylvar", "--status-fd=3",
                                     "--username=u", "--password=s3cret-pw"};
    // Over the network one file loses its connection half-way: the download is
    // repeated from the bytes on disk, and the package's percentage must not fall.
    const std::string setup_file = read_file(release() / "htdocs" / fs::path(file_url(LUMETRA_SETUP)).relative_path());
    FileFaults faults;
    faults.drop_at = setup_file.size() / 2;
    // Registered for the network round alone; the single drop is what leads to the one retry
    // expected below.
    if (net) server_->add_file(file_url(LUMETRA_SETUP), setup_file, faults);
    const auto r = run(net ? network(args) : local(args), {}, "", fd);
    ::close(fd);
    ASSERT_EQ(r.status, 0) << shown(r);
    const std::string text = read_file(status_file);
    // The password is an argument of the run, and no event may repeat it.
    EXPECT_THAT(text, Not(HasSubstr("s3cret-pw")));
    EXPECT_THAT(r.out, Not(HasSubstr("{\"")));  // the console stays as it is
    const auto objects = status_objects(text);
    const nlohmann::json summary = check_status_output(objects);
    EXPECT_EQ(summary["exit_status"], 0);
    EXPECT_EQ(summary["result"], "success");
    EXPECT_EQ(summary["record"], record().string());
    EXPECT_EQ(summary["log"], log().string());
    EXPECT_TRUE(summary["failure"].is_null());
    // Products, packages and their order must agree between the summary and the record file, which
    // were written separately.
    EXPECT_EQ(summary_products(summary), record_products(read_file(record())));
    std::set<std::string> phases;
    int progress = 0;
    std::vector<nlohmann::json> retries;
    for (const auto& o : objects) {
      if (o["event"] == "phase") phases.insert(o["phase"].get<std::string>());
      if (o["event"] == "progress") ++progress;
      if (o["event"] == "retry") retries.push_back(o);
    }
    // A local installation has nothing to fetch, so it must not announce a download phase.
    EXPECT_EQ(phases.count("download"), net ? 1u : 0u);
    EXPECT_TRUE(phases.count("install") && phases.count("finish"));
    if (net) {
      EXPECT_GT(progress, 0);
      ASSERT_EQ(retries.size(), 1u) << text;
      // The event gives the attempt that failed and the wait before the next one: attempt 1, then
      // 5 s.
      EXPECT_EQ(retries[0]["attempt"], 1);
      EXPECT_EQ(retries[0]["delay"], 5);
      EXPECT_EQ(retries[0]["product"], "lumetra");
      EXPECT_THAT(retries[0]["file"].get<std::string>(), HasSubstr("LumetraSetup-12.1.0.177-linux.run"));
    } else {
      EXPECT_TRUE(retries.empty());
    }
  }
}

// Writing to a pipe without a reader raises SIGPIPE, which ends a process by default. Status 0 and
// the warning show that the installer handles this and goes on.
TEST_F(CommandLineInstallTest, AStatusReaderThatGoesAwayDoesNotStopTheRun) {
  int pipe_fds[2];
  // The descriptors from pipe() are inherited by children. The read end has to be closed before
  // run(), or the child would hold a reader itself and its writes would succeed.
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);  // no reader at all: the first write meets EPIPE
  const auto r = run(local({"--install=lumetra", "--status-fd=3"}), {}, "", pipe_fds[1]);
  ::close(pipe_fds[1]);
  EXPECT_EQ(r.status, 0) << shown(r);
  const std::string warning = "Warning: status output stopped: the reader of file descriptor 3 has closed it.";
  EXPECT_THAT(r.out, HasSubstr(warning));
  // The first and the last occurrence are at the same position, so there is exactly one.
  EXPECT_EQ(r.out.find(warning), r.out.rfind(warning)) << "said once";
  EXPECT_TRUE(fs::exists(record()));
}

}  // namespace
}  // namespace velmor
