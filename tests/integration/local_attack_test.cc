// The command-line installer against a hostile local user and an impatient
// administrator: directories and links planted where the run writes, the
// leftovers of killed runs, a second run at the same time, and signals. Each
// case is checked from outside: the run's status and error, that nothing
// outside the installation changed, the tree and record afterwards, and a rerun
// that completes once the planted thing is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <map>
#include <sstream>
#include <thread>

#include "integration/child_process.h"
#include "integration/sample_release_server.h"
#include "support/as_other_user.h"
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
using velmor::testing::read_file;
using velmor::testing::SampleReleaseServer;
using velmor::testing::TempDir;

constexpr const char* RELEASE_DIR = "velmor_12.1_177";
constexpr const char* LOG_NAME = "velmor_installer_12.1.log";

// Why a case that needs a second user cannot run here; empty when it can. In CI
// the tests run as root, and a missing second user is a failure there.
std::string second_user_missing() {
  if (::geteuid() == 0) return "";
  return "the attacker's side runs as the user nobody, which needs root";
}

// Public: the table's cases plant and check through it.
class LocalAttackTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    sample_ = new SampleReleaseServer;
    ASSERT_EQ(sample_->error(), "");
  }
  static void TearDownTestSuite() {
    delete sample_;
    sample_ = nullptr;
  }

  void SetUp() override {
    // The attacker (nobody) must reach the shared directory.
    fs::permissions(dir.path(), fs::perms(0755));
    fs::create_directory(shared());
    fs::permissions(shared(), fs::perms(01777));
    fs::create_directories(victim() / "dir");
    victim_file = dir.write("victim/precious", "root's own file\n");
  }

  fs::path shared() const { return dir / "shared"; }
  fs::path victim() const { return dir / "victim"; }
  fs::path target() const { return dir / "target"; }
  fs::path record() const { return target() / "installer/velmor_installer.ini"; }
  fs::path planted_downloads() const { return shared() / RELEASE_DIR; }

  std::vector<std::string> local() const {
    return {"--install=lumetra", "--source=" + sample_->source().string(), "--target=" + target().string()};
  }
  std::vector<std::string> network(const fs::path& temp) const {
    return {"--install=lumetra", "--net", "--temp=" + temp.string(), "--target=" + target().string()};
  }
  std::vector<std::string> download_only(const fs::path& temp) const {
    return {"--install=lumetra", "--download_only", "--temp=" + temp.string()};
  }

  ChildSetup setup(std::map<std::string, std::string> set = {}, std::optional<int> fd3 = std::nullopt) const {
    ChildSetup child;
    child.set = std::move(set);
    child.unset = {"TMP", "TEMP", "VINST_DEBUG", "VINST_TEST", "VINST_NO_SPACE_CHECK", "VELMOR_SAMPLE_FAIL",
                   "VELMOR_SAMPLE_SLEEP"};
    child.stdin_path = "/dev/null";
    child.fd3 = fd3;
    return child;
  }
  std::vector<std::string> argv(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {sample_->installer().string()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  ChildResult run(const std::vector<std::string>& args) const {
    ChildProcess child(argv(args), setup());
    return child.wait(std::chrono::seconds(60));
  }

  static SampleReleaseServer* sample_;
  TempDir dir;
  fs::path victim_file;
};

SampleReleaseServer* LocalAttackTest::sample_ = nullptr;

// Runs `plant` as the user nobody (the attacker); false when it failed there.
bool as_attacker(const std::function<bool()>& plant) { return velmor::testing::run_without_root(plant); }

struct AttackCase {
  std::string name;
  bool needs_second_user = false;
  // The attacker's (or an earlier run's) doing, before the run.
  std::function<void(LocalAttackTest&)> plant;
  std::function<std::vector<std::string>(const LocalAttackTest&)> args;
  int status = 1;
  std::string error;  // in standard error (and so in the failure's text)
  // What the administrator does before running again; the rerun is the same
  // command unless `rerun` gives another one. Without `repair` and `rerun`
  // there is no rerun (the first run completed).
  std::function<void(LocalAttackTest&)> repair = nullptr;
  std::function<std::vector<std::string>(const LocalAttackTest&)> rerun = nullptr;
  bool installs = true;  // false: a download-only run, which writes no record
  // Further checks of the tree after the first run.
  std::function<void(const LocalAttackTest&)> check = nullptr;
};

TEST_F(LocalAttackTest, PlantedDirectoriesLinksAndLeftoversNeverRedirectTheRun) {
  const std::vector<AttackCase> cases = {
      {.name = "another user's download directory with a swapped installer in it",
       .needs_second_user = true,
       .plant =
           [](LocalAttackTest& t) {
             const fs::path planted = t.planted_downloads();
             ASSERT_TRUE(as_attacker([&] {
               ::umask(0);
               return ::mkdir(planted.c_str(), 0777) == 0 && ::mkdir((planted / "lumetra").c_str(), 0777) == 0 &&
                      (std::ofstream(planted / SampleReleaseServer::LUMETRA_SETUP) << "#!/bin/sh\nevil\n").good();
             }));
           },
       .args = [](const LocalAttackTest& t) { return t.network(t.shared()); },
       .error = "belongs to another user; files planted there could replace the downloads",
       .rerun = [](const LocalAttackTest& t) { return t.network(t.dir / "private"); },
       .check =
           [](const LocalAttackTest& t) {
             EXPECT_EQ(read_file(t.planted_downloads() / SampleReleaseServer::LUMETRA_SETUP), "#!/bin/sh\nevil\n");
           }},
      {.name = "a download directory others may write",
       .plant =
           [](LocalAttackTest& t) {
             fs::create_directory(t.planted_downloads());
             fs::permissions(t.planted_downloads(), fs::perms(0777));
           },
       .args = [](const LocalAttackTest& t) { return t.network(t.shared()); },
       .error = "can be written by other users (mode 0777)",
       .repair = [](LocalAttackTest& t) { fs::permissions(t.planted_downloads(), fs::perms(0700)); }},
      {.name = "a download directory that is a link",
       .plant = [](LocalAttackTest& t) { fs::create_directory_symlink(t.victim() / "dir", t.planted_downloads()); },
       .args = [](const LocalAttackTest& t) { return t.network(t.shared()); },
       .error = "is a link; it must be a directory of its own",
       .repair = [](LocalAttackTest& t) { fs::remove(t.planted_downloads()); }},
      {.name = "a log link in the download directory",
       .plant =
           [](LocalAttackTest& t) {
             fs::create_directory(t.planted_downloads());
             fs::permissions(t.planted_downloads(), fs::perms(0700));
             fs::create_symlink(t.victim_file, t.planted_downloads() / LOG_NAME);
           },
       .args = [](const LocalAttackTest& t) { return t.download_only(t.shared()); },
       .error = "it is a link; the log is never written through a link",
       .repair = [](LocalAttackTest& t) { fs::remove(t.planted_downloads() / LOG_NAME); },
       .installs = false},
      {.name = "a log link in the target",
       .plant =
           [](LocalAttackTest& t) {
             fs::create_directory(t.target());
             fs::create_symlink(t.victim_file, t.target() / LOG_NAME);
           },
       .args = [](const LocalAttackTest& t) { return t.local(); },
       .error = "it is a link; the log is never written through a link",
       .repair = [](LocalAttackTest& t) { fs::remove(t.target() / LOG_NAME); }},
      {.name = "an installer directory that is a link",
       .plant =
           [](LocalAttackTest& t) {
             fs::create_directory(t.target());
             fs::create_directory_symlink(t.victim() / "dir", t.target() / "installer");
           },
       .args = [](const LocalAttackTest& t) { return t.local(); },
       .error = "is a link; the installation record and the installer copy are never written through a link",
       .repair = [](LocalAttackTest& t) { fs::remove(t.target() / "installer"); }},
      {.name = "an inspector folder that is a link",
       .plant =
           [](LocalAttackTest& t) {
             fs::create_directory(t.target());
             fs::create_directory_symlink(t.victim() / "dir", t.target() / "inspector_files");
           },
       .args = [](const LocalAttackTest& t) { return t.local(); },
       .status = 0,
       .error = {},
       .check =
           [](const LocalAttackTest& t) {
             EXPECT_TRUE(fs::exists(t.record())) << "the inspector never fails an installation";
             EXPECT_FALSE(fs::exists(t.target() / "velmor_inspector.log.zip"));
           }},
      {.name = "leftovers of a killed run, among them a link and another user's file",
       .needs_second_user = true,
       .plant =
           [](LocalAttackTest& t) {
             fs::create_directory(t.target());
             t.dir.write("target/velmor_inspector.log.zip.Ab12Cd", "half an archive");
             fs::create_symlink(t.victim_file, t.target() / ".velmor_inspector.log.zip.Zz99yy");
             t.dir.write("target/velmor_inspector.log.zip.nobody", "another user's");
             ASSERT_EQ(::chown((t.target() / "velmor_inspector.log.zip.nobody").c_str(), 65534, 65534), 0);
           },
       .args = [](const LocalAttackTest& t) { return t.local(); },
       .status = 0,
       .error = {},
       .check =
           [](const LocalAttackTest& t) {
             EXPECT_FALSE(fs::exists(t.target() / "velmor_inspector.log.zip.Ab12Cd"));
             EXPECT_TRUE(fs::is_symlink(t.target() / ".velmor_inspector.log.zip.Zz99yy"));
             EXPECT_TRUE(fs::exists(t.target() / "velmor_inspector.log.zip.nobody"));
             EXPECT_TRUE(fs::exists(t.record()));
           }},
  };
  for (const AttackCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_second_user && !second_user_missing().empty()) {
      if (std::getenv("CI") != nullptr) ADD_FAILURE() << second_user_missing();
      std::cout << "[  SKIPPED ] " << c.name << ": " << second_user_missing() << std::endl;
      continue;
    }
    // A fresh directory per case.
    fs::remove_all(target());
    fs::remove_all(shared());
    fs::remove_all(dir / "private");
    fs::create_directory(shared());
    fs::permissions(shared(), fs::perms(01777));
    c.plant(*this);
    const auto victim_before = velmor::testing::list_tree(victim());

    const auto first = run(c.args(*this));
    EXPECT_EQ(first.status, c.status) << shown(first);
    if (!c.error.empty()) {
      EXPECT_THAT(first.err, HasSubstr(c.error)) << shown(first);
    }
    EXPECT_EQ(velmor::testing::list_tree(victim()), victim_before) << "something outside the installation changed";
    if (c.status != 0) {
      EXPECT_FALSE(fs::exists(record()));
      EXPECT_FALSE(fs::exists(target() / "lumetra/linux/instanceguid.txt")) << "nothing is installed";
    }
    if (c.check) c.check(*this);

    if (!c.repair && !c.rerun) continue;
    if (c.repair) c.repair(*this);
    const auto again = run(c.rerun ? c.rerun(*this) : c.args(*this));
    EXPECT_EQ(again.status, 0) << shown(again);
    if (c.installs) {
      EXPECT_THAT(read_file(record()), HasSubstr("[lumetra]"));
      EXPECT_TRUE(fs::exists(target() / "lumetra/linux/instanceguid.txt"));
    } else {
      EXPECT_TRUE(fs::exists(planted_downloads() / SampleReleaseServer::LUMETRA_SETUP));
    }
    EXPECT_EQ(velmor::testing::list_tree(victim()), victim_before);
  }
}

// The process ids of the running (not zombie) processes in the group `pgid`.
std::vector<int> live_group_members(int pgid) {
  std::vector<int> members;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    int ppid = 0, group = 0;
    fields >> state >> ppid >> group;
    if (group == pgid && state != "Z") members.push_back(std::stoi(name));
  }
  return members;
}

// The process group of a running program other than `besides` whose command
// line mentions `text`; 0 when there is none.
int group_of_program_with(const std::string& text, pid_t besides) {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos || std::stoi(name) == besides) continue;
    if (read_file(entry.path() / "cmdline").find(text) == std::string::npos) continue;
    const pid_t group = ::getpgid(std::stoi(name));
    if (group > 0) return group;
  }
  return 0;
}

nlohmann::json last_status_object(const fs::path& file) {
  std::istringstream lines(read_file(file));
  std::string line, last;
  while (std::getline(lines, line))
    if (!line.empty()) last = line;
  return nlohmann::json::parse(last, nullptr, false);
}

// A service manager's TERM, a closed terminal's HUP and Ctrl+C end the run the
// same way: the product installer's whole process group is killed, nothing is
// recorded, the status is 128 + the signal, and the same command finishes.
TEST_F(LocalAttackTest, TermHupAndCtrlCKillTheProductInstallerAndEndWithTheirStatus) {
  struct Case {
    int signal_number;
    int status;
    std::string message;
  };
  for (const Case& c : {Case{SIGTERM, 143, "\nSIGTERM received. Aborting ..."},
                        Case{SIGHUP, 129, "\nSIGHUP received. Aborting ..."},
                        Case{SIGINT, 130, "\nCtrl+C pressed. Aborting ..."}}) {
    SCOPED_TRACE(c.message);
    fs::remove_all(target());
    const fs::path status_file = dir / "status.jsonl";
    const int fd = ::open(status_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    std::vector<std::string> args = local();
    args.push_back("--status-fd=3");
    ChildProcess child(argv(args), setup({{"VELMOR_SAMPLE_SLEEP", "0.3"}}, fd));
    ::close(fd);
    const fs::path started = target() / "lumetra/.lumetra_install_files.txt";
    for (int i = 0; i < 1000 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(started)) << "the product installer did not start";
    const int group = group_of_program_with(target().string(), child.pid());
    ASSERT_GT(group, 0) << "the product installer is not running";
    ASSERT_NE(group, ::getpgid(child.pid())) << "it runs in a process group of its own";

    ::kill(child.pid(), c.signal_number);
    const auto stopped = child.wait(std::chrono::seconds(30));
    EXPECT_EQ(stopped.status, c.status) << shown(stopped);
    EXPECT_THAT(stopped.out, HasSubstr(c.message));
    std::vector<int> left = live_group_members(group);
    for (int i = 0; i < 200 && !left.empty(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      left = live_group_members(group);
    }
    EXPECT_TRUE(left.empty()) << "the product installer's process group is still running";
    EXPECT_FALSE(fs::exists(record()));
    const nlohmann::json summary = last_status_object(status_file);
    EXPECT_EQ(summary.value("event", ""), "summary");
    EXPECT_EQ(summary.value("exit_status", -1), c.status);
    EXPECT_EQ(summary.value("result", ""), "interrupted");

    const auto again = run(local());
    ASSERT_EQ(again.status, 0) << shown(again);
    EXPECT_THAT(read_file(record()), HasSubstr("[lumetra]"));
  }
}

// A product installer stopped before it wrote its marker (the installer ended by
// TERM, or everything killed at once) leaves files that no record names. The
// next run, with a selection without that product, removes what the product's
// installed-files list names, so nothing stays unrecorded; the finished product
// is kept, and an uninstall then leaves nothing of either.
TEST_F(LocalAttackTest, AProductStoppedBeforeItsMarkerIsRemovedWhenTheNextRunLeavesItOut) {
  struct Case {
    std::string name;
    std::function<void(pid_t installer, int product_group)> stop;
  };
  const Case cases[] = {
      {"TERM to the installer", [](pid_t installer, int) { ::kill(installer, SIGTERM); }},
      {"everything killed at once",
       [](pid_t installer, int product_group) {
         ::kill(-product_group, SIGKILL);
         ::kill(installer, SIGKILL);
       }},
  };
  const fs::path sylvar_list = target() / "lumetra/sylvar/.sylvar_install_files.txt";
  const fs::path sylvar_marker = target() / "lumetra/sylvar/bin/instanceguid.txt";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(target());
    std::vector<std::string> both = local();
    both.push_back("--install=sylvar");
    ChildProcess child(argv(both), setup({{"VELMOR_SAMPLE_SLEEP", "0.5"}}));
    for (int i = 0; i < 3000 && !fs::exists(sylvar_list); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(sylvar_list)) << "Sylvar's installer did not start";
    const int group = group_of_program_with(target().string(), child.pid());
    ASSERT_GT(group, 0) << "Sylvar's installer is not running";
    c.stop(child.pid(), group);
    const auto stopped = child.wait(std::chrono::seconds(30));
    EXPECT_NE(stopped.status, 0) << shown(stopped);
    for (int i = 0; i < 200 && !live_group_members(group).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_FALSE(fs::exists(sylvar_marker)) << "stopped too late: Sylvar's installer finished";
    ASSERT_TRUE(fs::exists(target() / "lumetra/linux/instanceguid.txt"));

    const auto rerun = run(local());
    ASSERT_EQ(rerun.status, 0) << shown(rerun);
    EXPECT_THAT(rerun.out, HasSubstr("Removing what the stopped run installed of Sylvar DSP Builder"));
    EXPECT_FALSE(fs::exists(target() / "lumetra/sylvar")) << shown(rerun);
    const std::string recorded = read_file(record());
    EXPECT_THAT(recorded, HasSubstr("[lumetra]"));
    EXPECT_THAT(recorded, Not(HasSubstr("[sylvar]")));
    EXPECT_FALSE(fs::exists(target() / ".velmor_installer_progress"));

    std::vector<std::string> removal = {"--uninstall=", "--force", "--target=" + target().string()};
    const auto removed = run(removal);
    EXPECT_EQ(removed.status, 0) << shown(removed);
    for (const auto& [path, what] : velmor::testing::list_tree(target()))
      EXPECT_EQ(path.find("instanceguid"), std::string::npos) << path;
  }
}

// Two runs on one installation at once: the second waits a few seconds for the
// first, then ends naming it, and the first finishes undisturbed.
TEST_F(LocalAttackTest, ASecondRunOnTheSameInstallationEndsNamingTheFirst) {
  // Slow enough to outlast the second run's wait.
  ChildProcess first(argv(local()), setup({{"VELMOR_SAMPLE_SLEEP", "1.5"}}));
  const fs::path started = target() / "lumetra/.lumetra_install_files.txt";
  for (int i = 0; i < 1000 && !fs::exists(started); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(started)) << "the first run did not start installing";

  std::vector<std::string> second_args = local();
  second_args.push_back("--force");
  const auto second = run(second_args);
  EXPECT_EQ(second.status, 1) << shown(second);
  EXPECT_THAT(second.err, HasSubstr("Error: " + target().string() + " is in use by another installer run (process " +
                                    std::to_string(first.pid()) + ")"));
  const auto finished = first.wait(std::chrono::seconds(120));
  EXPECT_EQ(finished.status, 0) << shown(finished);
  EXPECT_THAT(read_file(record()), HasSubstr("[lumetra]"));
}

}  // namespace
}  // namespace velmor
