// The command-line installer hands a wizard run to the windowed program beside it:
// its status, and the signals that stop the one stopping the other.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/child_run.h"
#include "support/temp_dir.h"

// Runs the real command-line installer beside a scripted windowed program and checks what passes
// between the two processes: arguments, exit status and signals. HandOffDir sets up the directory
// and builds the argument list, and each test starts the installer from it as a child process. The
// script reports back through files in that directory: "started" says that signals may now be
// sent, "signals" records those that arrived. The signal tests therefore wait for the first file
// before they signal, and read the second only after the installer has been reaped.
extern char** environ;

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using velmor::testing::read_file;
using velmor::testing::TempDir;

// An installer directory whose windowed program is a stand-in script: it notes that
// it started and each signal it gets, then ends by that signal, as a program
// with the default handling would.
class HandOffDir {
 public:
  HandOffDir() {
    const fs::path bin = VELMOR_BIN_DIR;
    for (const char* name : {"velmor_installer_cmd", "velmor_installer_linux.xml", "release.xml", "version.txt"})
      fs::copy_file(bin / name, dir_ / name);
    dir_.write("lumetra_dl", "#!/bin/false\n");
    // The traps are set before "started" is written, so a signal sent after wait_started() is
    // always recorded. The sleep runs in the background because a shell runs a trap only after a
    // foreground command ends, while wait is interrupted at once. Clearing the trap before the
    // script signals itself lets the default action end it.
    const fs::path gui = dir_.write("velmor_installer_gui",
                                    "#!/bin/sh\n"
                                    "dir=$(dirname \"$0\")\n"
                                    "on() { echo \"$1\" >> \"$dir/signals\"; kill $! 2>/dev/null; trap - \"$1\"; "
                                    "kill -\"$1\" $$; }\n"
                                    "trap 'on INT' INT\ntrap 'on TERM' TERM\n"
                                    "printf '%s ' \"$@\" > \"$dir/started\"\n"
                                    "sleep 30 & wait\n");
    fs::permissions(gui, fs::perms::owner_all);
  }
  const TempDir& dir() const { return dir_; }
  std::vector<std::string> argv(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {(dir_ / "velmor_installer_cmd").string()};
    all.insert(all.end(), args.begin(), args.end());
    return all;
  }
  // Waits until the stand-in has started; false after ten seconds.
  bool wait_started() const {
    for (int i = 0; i < 1000; ++i) {
      if (fs::exists(dir_ / "started")) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  TempDir dir_;
};

// The result points into the strings and ends with the null that exec-style calls need, so the
// vector passed in must outlive it and stay unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

TEST(WizardHandOff, TheWindowedProgramGetsTheArgumentsAndItsStatusIsTheRuns) {
  HandOffDir installer;
  installer.dir().write("velmor_installer_gui", "#!/bin/sh\nprintf '%s|' \"$@\"\nexit 5\n");
  // The password option and its value are both missing from the expected output, while the other
  // arguments arrive in order. Status 5 cannot be confused with the installer's own failure
  // status, 1.
  auto run = velmor::testing::run_child(installer.argv({"--gui", "--username=u", "--password", "pw", "--update"}));
  EXPECT_EQ(run.status, 5);
  EXPECT_EQ(run.out, "--gui|--username=u|--update|");

  fs::remove(installer.dir() / "velmor_installer_gui");
  auto missing = velmor::testing::run_child(installer.argv({"--gui"}));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "Error: Cannot find the windowed installer " +
                             (installer.dir() / "velmor_installer_gui").string() + ", which runs the wizard.\n");
}

TEST(WizardHandOff, TermOnTheCommandLineProgramEndsTheWizardAndBoth) {
  HandOffDir installer;
  std::vector<std::string> argv = installer.argv({"--gui"});
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0].c_str(), nullptr, nullptr, pointers(argv).data(), environ), 0);
  ASSERT_TRUE(installer.wait_started());
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The installer has to die by the signal itself; an ordinary exit with 128 + 15 = 143 would fail
  // here.
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGTERM);
  EXPECT_EQ(read_file(installer.dir() / "signals"), "TERM\n");
}

TEST(WizardHandOff, CtrlCOnTheTerminalReachesTheWizardOnce) {
  HandOffDir installer;
  std::vector<std::string> argv = installer.argv({"--gui"});
  // Built before the fork, so that the child has nothing to allocate before execve.
  auto args = pointers(argv);
  int terminal = -1;
  const pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    execve(args[0], args.data(), environ);
    _exit(127);
  }
  ASSERT_TRUE(installer.wait_started());
  // Byte 3 is Ctrl-C: the terminal sends SIGINT to its whole foreground process group. An
  // installer that also forwarded the signal could make the script record INT twice.
  ASSERT_EQ(write(terminal, "\x03", 1), 1);
  // Keep the terminal's output flowing until the program has ended.
  int status = 0;
  for (;;) {
    char buffer[256];
    const pid_t ended = waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    ASSERT_EQ(ended, 0);
    pollfd poll_fd{terminal, POLLIN, 0};
    // Once the other side of the terminal is closed, poll returns at once and read fails, so the
    // sleep keeps the loop from spinning until waitpid reports the end.
    if (poll(&poll_fd, 1, 50) > 0 && read(terminal, buffer, sizeof buffer) <= 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  close(terminal);
  ASSERT_TRUE(WIFSIGNALED(status)) << "exited with " << WEXITSTATUS(status);
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(read_file(installer.dir() / "signals"), "INT\n");
}

}  // namespace
}  // namespace velmor
