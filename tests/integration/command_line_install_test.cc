// The command-line installation end to end: the built installer, run from the
// sample release's installer directory, installs the sample's stand-in products
// from a local source or from a real HTTP server on loopback (with injected
// faults). Outcomes are checked from outside: the installed tree, the record, the
// log, the server's requests and the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "integration/child_process.h"
#include "integration/test_http_server.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using velmor::testing::ChildProcess;
using velmor::testing::ChildResult;
using velmor::testing::ChildSetup;
using velmor::testing::FileFaults;
using velmor::testing::read_file;
using velmor::testing::TempDir;
using velmor::testing::TestHttpServer;

constexpr const char* CATALOGUE_PATH = "/tavrel/12.1/177/catalogue";
constexpr const char* DOWNLOAD_PATH = "/tavrel/12.1/177/linux/";
constexpr const char* LUMETRA_SETUP = "lumetra/LumetraSetup-12.1.0.177-linux.run";
constexpr const char* FAILURE_REPORT = "/installer/report/failure/";

void replace_in_file(const fs::path& path, const std::string& from, const std::string& to) {
  std::string text = read_file(path);
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The sample release built for a test server on loopback: its catalogue names the
// server for downloads and reports, and the server holds every file of the
// release's document root.
class CommandLineInstallTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new TestHttpServer;
    release_ = new TempDir;
    const std::string base = server_->url("");
    const auto built = velmor::testing::run_child(
        {VELMOR_SOURCE_DIR "/scripts/build-sample-release.sh", release().string(), "--base-url", base});
    ASSERT_EQ(built.status, 0) << built.err;
    const fs::path htdocs = release() / "htdocs";
    replace_in_file(release() / "installer/velmor_installer_linux.xml", "https://stats.velmor.example", base);
    replace_in_file(htdocs / fs::path(CATALOGUE_PATH).relative_path(), "https://stats.velmor.example", base);
    for (const auto& entry : fs::recursive_directory_iterator(htdocs)) {
      if (!entry.is_regular_file()) continue;
      const std::string path = "/" + fs::relative(entry.path(), htdocs).string();
      server_->add_file(path, read_file(entry.path()));
    }
    // The catalogue is asked for with a query after a slash.
    server_->add_file(std::string(CATALOGUE_PATH) + "/", read_file(htdocs / fs::path(CATALOGUE_PATH).relative_path()));
    server_->add_post_target(FAILURE_REPORT, 200, "report_failure_ok");
    server_->add_post_target("/installer/report/success/", 200, "report_success_ok");
    const fs::path bin = VELMOR_BIN_DIR;
    for (const char* program : {"velmor_installer_cmd", "lumetra_dl"})
      fs::copy_file(bin / program, release() / "installer" / program);
  }
  static void TearDownTestSuite() {
    delete release_;
    delete server_;
    release_ = nullptr;
    server_ = nullptr;
  }

  static fs::path release() { return release_->path() / "release"; }
  static fs::path installer() { return release() / "installer" / "velmor_installer_cmd"; }
  static fs::path source() { return release() / "source" / "linux"; }
  fs::path target() const { return dir / "target"; }
  fs::path temp() const { return dir / "temp"; }
  fs::path downloads() const { return temp() / "velmor_12.1_177"; }
  fs::path record() const { return target() / "installer/velmor_installer.ini"; }
  fs::path log() const { return target() / "velmor_installer_12.1.log"; }
  static std::string file_url(const std::string& relative) { return std::string(DOWNLOAD_PATH) + relative; }

  ChildSetup setup(std::map<std::string, std::string> set = {}, const std::string& answers = "") const {
    ChildSetup child;
    child.set = std::move(set);
    child.unset = {"TMP", "TEMP", "VINST_DEBUG", "VINST_TEST", "VINST_NO_SPACE_CHECK", "VELMOR_SAMPLE_FAIL",
                   "VELMOR_SAMPLE_SLEEP", "VELMOR_SAMPLE_REBOOT"};
    const fs::path input = dir / "answers.txt";
    std::ofstream(input, std::ios::trunc) << answers;  // empty: a closed input
    child.stdin_path = input.string();
    return child;
  }
  ChildResult run(const std::vector<std::string>& args, std::map<std::string, std::string> set = {},
                  const std::string& answers = "") const {
    std::vector<std::string> argv = {installer().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child(argv, setup(std::move(set), answers));
    return child.wait(std::chrono::seconds(60));
  }
  std::vector<std::string> local(std::vector<std::string> args) const {
    args.push_back("--source=" + source().string());
    args.push_back("--target=" + target().string());
    return args;
  }
  std::vector<std::string> network(std::vector<std::string> args) const {
    args.push_back("--net");
    args.push_back("--temp=" + temp().string());
    args.push_back("--target=" + target().string());
    return args;
  }

  static TestHttpServer* server_;
  static TempDir* release_;
  TempDir dir;
};

TestHttpServer* CommandLineInstallTest::server_ = nullptr;
TempDir* CommandLineInstallTest::release_ = nullptr;

std::string shown(const ChildResult& r) { return "status " + std::to_string(r.status) + "\n" + r.out + r.err; }

TEST_F(CommandLineInstallTest, LocalInstallationInstallsRegistersCopiesAndRecords) {
  const auto r = run(local({"--install=lumetra", "--install=sylvar"}));
  ASSERT_EQ(r.status, 0) << shown(r);
  for (const char* marker : {"lumetra/linux/instanceguid.txt", "lumetra/linux64/instanceguid64.txt",
                             "lumetra/sylvar/bin/instanceguid.txt", "installer/velmor_installer_cmd",
                             "velmor_inspector.log.zip"})
    EXPECT_TRUE(fs::exists(target() / marker)) << marker;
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
  EXPECT_THAT(text, HasSubstr("Installation report was disabled. Skip this process."));
}

TEST_F(CommandLineInstallTest, NetworkInstallationResumesADroppedDownloadFromTheBytesOnDisk) {
  const std::string setup_file = read_file(release() / "htdocs" / fs::path(file_url(LUMETRA_SETUP)).relative_path());
  FileFaults faults;
  faults.drop_at = setup_file.size() / 2;
  server_->add_file(file_url(LUMETRA_SETUP), setup_file, faults);

  const auto r = run(network({"--install=lumetra"}));
  ASSERT_EQ(r.status, 0) << shown(r);
  const auto requests = server_->requests_for(file_url(LUMETRA_SETUP));
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].range, "");
  EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(setup_file.size() / 2) + "-");
  EXPECT_EQ(read_file(downloads() / LUMETRA_SETUP), setup_file);
  EXPECT_TRUE(fs::exists(target() / "lumetra/linux/instanceguid.txt"));
  EXPECT_THAT(read_file(log()), HasSubstr("===> Downloads have completed in "));
  EXPECT_THAT(read_file(record()), HasSubstr("local_install = False"));
}

TEST_F(CommandLineInstallTest, DownloadOnlyFetchesEverythingAndTellsHowToInstall) {
  const auto r = run({"--install=lumetra", "--install=sylvar", "--download_only", "--temp=" + temp().string()});
  ASSERT_EQ(r.status, 0) << shown(r);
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

TEST_F(CommandLineInstallTest, InstallingOverAnExistingInstallationAsksFirst) {
  ASSERT_EQ(run(local({"--install=lumetra"})).status, 0);
  const std::string record_before = read_file(record());

  struct Case {
    std::string name;
    std::vector<std::string> extra;
    std::string answers;
    int status;
  };
  for (const Case& c : {Case{"answer n", {}, "n\n", 1}, Case{"closed input", {}, "", 1},
                        Case{"--force", {"--force"}, "", 0}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--install=lumetra", "--install=sylvar"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const auto r = run(local(args), {}, c.answers);
    EXPECT_EQ(r.status, c.status) << shown(r);
    EXPECT_THAT(r.out, HasSubstr("Do you want to uninstall the previous installation? [y/n]"));
    if (c.status == 1) {
      EXPECT_THAT(r.err, HasSubstr("Error: Cannot install on top of an existing install, terminating process."));
      EXPECT_EQ(read_file(record()), record_before);
      EXPECT_FALSE(fs::exists(target() / "lumetra/sylvar/bin/instanceguid.txt"));
    } else {
      // Uninstalled, installed again in update mode: no registration, the record
      // gains the new product.
      EXPECT_THAT(r.out, HasSubstr("Uninstall Lumetra Subscription Edition have completed succesfully!"));
      EXPECT_THAT(r.out, Not(HasSubstr(">>> Registering")));
      EXPECT_TRUE(fs::exists(target() / "lumetra/sylvar/bin/instanceguid.txt"));
      EXPECT_THAT(read_file(record()), HasSubstr("[sylvar]"));
      EXPECT_THAT(read_file(record()), HasSubstr("[lumetra]"));
    }
  }
}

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

  const auto missing = run({"--uninstall=lumetra", "--target=" + (dir / "nowhere").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("Cannot find Velmor Installer XML file : " + (dir / "nowhere").string() +
                                     "/installer/velmor_installer_linux.xml \nPlease specify --target=INSTALL_DIR"));
}

TEST_F(CommandLineInstallTest, BadSelectionsAndSourcesFailBeforeAnythingIsInstalled) {
  // A source without Sylvar's installer.
  const fs::path partial = dir / "partial";
  fs::copy(source(), partial, fs::copy_options::recursive);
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
    EXPECT_FALSE(fs::exists(target() / "lumetra")) << "nothing is installed";
  }
}

TEST_F(CommandLineInstallTest, FamilyNamesMatchAfterTrimmingAndLimitTheDevicePackages) {
  const auto r = run(local({"--install=lumetra", "--install=devices", "--families= Corvan ,Aster II"}));
  ASSERT_EQ(r.status, 0) << shown(r);
  const std::string text = read_file(log());
  EXPECT_THAT(text, HasSubstr("devices/corvan/corvan_1.lda"));
  EXPECT_THAT(text, HasSubstr("devices/aster2/aster2_1.lda"));
  EXPECT_THAT(text, Not(HasSubstr("devices/aster/")));
  EXPECT_THAT(text, Not(HasSubstr("devices/meridian/")));
}

TEST_F(CommandLineInstallTest, AWrongDigestStopsTheRunAndInstallsNothing) {
  std::string setup_file = read_file(release() / "htdocs" / fs::path(file_url(LUMETRA_SETUP)).relative_path());
  setup_file[setup_file.size() / 2] ^= 0x20;  // same size, other bytes
  server_->add_file(file_url(LUMETRA_SETUP), setup_file);

  const auto r = run(network({"--install=lumetra"}));
  EXPECT_EQ(r.status, 1) << shown(r);
  EXPECT_THAT(r.out + r.err, HasSubstr("does not match expected value"));
  EXPECT_FALSE(fs::exists(target() / "lumetra"));
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(CommandLineInstallTest, AFailingProductInstallerIsReportedAndARestartFinishesTheInstallation) {
  const auto failed = run(local({"--install=lumetra", "--install=sylvar", "--allow_installer_feedback"}),
                          {{"VELMOR_SAMPLE_FAIL", "sylvar"}});
  EXPECT_EQ(failed.status, 1) << shown(failed);
  EXPECT_THAT(failed.err, HasSubstr("SylvarSetup-12.1.0.177-linux.run"));
  EXPECT_THAT(failed.out, HasSubstr("*** Reported failure to "));
  const auto reports = server_->requests_for(FAILURE_REPORT);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_THAT(reports[0].params.at("reason"), HasSubstr("failed with return status '1'"));
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_THAT(read_file(target() / ".velmor_installer_progress"), HasSubstr("lumetra\n"));

  // The same command again: Lumetra is kept as the stopped run left it, Sylvar is
  // installed, the installation is registered and recorded as a whole.
  const auto again = run(local({"--install=lumetra", "--install=sylvar"}));
  ASSERT_EQ(again.status, 0) << shown(again);
  EXPECT_THAT(again.out, HasSubstr("Skipping lumetra: already installed by an earlier run"));
  EXPECT_THAT(again.out, Not(HasSubstr("[y/n]")));
  EXPECT_THAT(again.out, HasSubstr(">>> Registering Lumetra Subscription Edition ..."));
  EXPECT_TRUE(fs::exists(target() / "lumetra/sylvar/bin/instanceguid.txt"));
  EXPECT_TRUE(fs::exists(target() / "installer/velmor_installer_cmd"));
  EXPECT_FALSE(fs::exists(target() / ".velmor_installer_progress"));
  EXPECT_THAT(read_file(record()), HasSubstr("[sylvar]"));
  EXPECT_THAT(read_file(record()), HasSubstr("'Lumetra Subscription Edition (64-bit)'"));
}

// An installer directory whose release delivers a service pack.
fs::path service_pack_installer(const TempDir& dir, const fs::path& release) {
  const fs::path copy = dir / "sp_installer";
  fs::copy(release / "installer", copy, fs::copy_options::recursive);
  replace_in_file(copy / "release.xml", "patch_only=\"\"", "patch_only=\"1\"");
  return copy / "velmor_installer_cmd";
}

TEST_F(CommandLineInstallTest, ServicePackPatchesAnInstallationAndAsksBeforePatchingAgain) {
  const fs::path sp = service_pack_installer(dir, release());
  auto run_sp = [&](const std::string& answers) {
    ChildProcess child({sp.string(), "--install=lumetra", "--source=" + source().string(), "--target=" + target().string()},
                       setup({}, answers));
    return child.wait(std::chrono::seconds(60));
  };

  const auto empty = run_sp("");
  EXPECT_EQ(empty.status, 1) << shown(empty);
  EXPECT_THAT(empty.err, HasSubstr("You must install the service pack in the same directory as an existing Lumetra"));

  ASSERT_EQ(run(local({"--install=lumetra"})).status, 0);
  const auto unpatched = run_sp("");
  EXPECT_EQ(unpatched.status, 0) << shown(unpatched);
  EXPECT_THAT(unpatched.out, HasSubstr("Installing lumetra..."));
  EXPECT_THAT(unpatched.out, Not(HasSubstr("already updated")));

  // A patched installation: "n" stops with status 0 before anything runs.
  std::ofstream(target() / "lumetra/.12.1_installed") << "";
  const auto patched = run_sp("n\n");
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
  for (int i = 0; i < 500; ++i) {
    std::error_code ec;
    if (fs::file_size(path, ec) >= bytes && !ec) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST_F(CommandLineInstallTest, ARunStoppedDuringItsDownloadResumesWhenStartedAgain) {
  const std::string setup_file = read_file(release() / "htdocs" / fs::path(file_url(LUMETRA_SETUP)).relative_path());
  const std::uint64_t stall_at = setup_file.size() / 2;
  for (int signal_number : {SIGINT, SIGKILL}) {
    SCOPED_TRACE(signal_number == SIGINT ? "Ctrl+C" : "killed");
    TempDir run_dir;
    FileFaults faults;
    faults.stall_at = stall_at;  // the first request stops sending half-way
    server_->add_file(file_url(LUMETRA_SETUP), setup_file, faults);
    const std::size_t requests_before = server_->requests_for(file_url(LUMETRA_SETUP)).size();
    const std::vector<std::string> args = {installer().string(), "--install=lumetra", "--net",
                                           "--temp=" + (run_dir / "temp").string(),
                                           "--target=" + (run_dir / "target").string()};
    const fs::path partial = run_dir / "temp/velmor_12.1_177" / LUMETRA_SETUP;
    {
      ChildProcess child(args, setup());
      ASSERT_TRUE(wait_for_size(partial, stall_at)) << "the download did not reach the stall";
      ::kill(child.pid(), signal_number);
      const auto stopped = child.wait(std::chrono::seconds(30));
      if (signal_number == SIGINT) {
        EXPECT_EQ(stopped.status, 0) << shown(stopped);
        EXPECT_THAT(stopped.out, HasSubstr("\nCtrl+C pressed. Aborting ..."));
      }
    }
    EXPECT_EQ(fs::file_size(partial), stall_at) << "the bytes received are kept";
    EXPECT_FALSE(fs::exists(run_dir / "target/installer/velmor_installer.ini"));

    std::vector<std::string> again_args(args.begin() + 1, args.end());
    std::vector<std::string> argv = {installer().string()};
    argv.insert(argv.end(), again_args.begin(), again_args.end());
    ChildProcess again(argv, setup());
    const auto finished = again.wait(std::chrono::seconds(60));
    ASSERT_EQ(finished.status, 0) << shown(finished);
    const auto requests = server_->requests_for(file_url(LUMETRA_SETUP));
    ASSERT_EQ(requests.size(), requests_before + 2);
    EXPECT_EQ(requests.back().range, "bytes=" + std::to_string(stall_at) + "-");
    EXPECT_EQ(read_file(partial), setup_file);
    EXPECT_TRUE(fs::exists(run_dir / "target/lumetra/linux/instanceguid.txt"));
    EXPECT_THAT(read_file(run_dir / "target/installer/velmor_installer.ini"), HasSubstr("[lumetra]"));
  }
}

// Whether a running program's command line mentions `text`.
bool program_running_with(const std::string& text) {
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
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (read_file(entry.path() / "cmdline").find(text) != std::string::npos) ::kill(std::stoi(name), SIGKILL);
  }
}

TEST_F(CommandLineInstallTest, ARunKilledDuringItsInstallationFinishesWhenStartedAgain) {
  const std::vector<std::string> args = {installer().string(), "--install=lumetra", "--install=sylvar",
                                         "--source=" + source().string(), "--target=" + target().string()};
  {
    ChildProcess child(args, setup({{"VELMOR_SAMPLE_SLEEP", "0.1"}}));
    // Killed while the second product's installer runs, after Lumetra was finished.
    const fs::path second = target() / "lumetra/.lumetra_64bit_install_files.txt";
    for (int i = 0; i < 2000 && !fs::exists(second); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(fs::exists(second)) << "the second product installer did not start";
    ::kill(child.pid(), SIGKILL);
    child.wait(std::chrono::seconds(30));
  }
  kill_programs_with(target().string());
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_THAT(read_file(target() / ".velmor_installer_progress"), HasSubstr("\nlumetra\n"));

  ChildProcess again(args, setup());
  const auto finished = again.wait(std::chrono::seconds(60));
  ASSERT_EQ(finished.status, 0) << shown(finished);
  EXPECT_THAT(finished.out, HasSubstr("Skipping lumetra: already installed by an earlier run"));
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
  ChildProcess child({installer().string(), "--install=lumetra", "--source=" + source().string(),
                      "--target=" + target().string()},
                     setup({{"VELMOR_SAMPLE_SLEEP", "0.2"}}));
  const fs::path started = target() / "lumetra/.lumetra_install_files.txt";
  for (int i = 0; i < 500 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(started)) << "the product installer did not start";
  ::kill(child.pid(), SIGINT);
  const auto stopped = child.wait(std::chrono::seconds(30));
  EXPECT_EQ(stopped.status, 0) << shown(stopped);
  EXPECT_THAT(stopped.out, HasSubstr("\nCtrl+C pressed. Aborting ..."));
  EXPECT_FALSE(program_running_with(target().string())) << "a product installer is still running";
  EXPECT_FALSE(fs::exists(record()));
  EXPECT_FALSE(fs::exists(target() / "lumetra/linux/instanceguid.txt"));
}

}  // namespace
}  // namespace velmor
