/*
 * Checks the native services object against the running Linux system: its answers are compared
 * with /proc, df and the kernel, and the Windows-only calls are expected to come back empty or
 * refused. Each test makes its own object through make_native_os_services(), so the tests share no
 * state in memory. The two helpers serve the detached-start test, which finds its child in the
 * process list and then inspects it through /proc.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <cctype>
#include <thread>

#include "engine/platform/os_services.h"
#include "engine/platform/run_capture.h"
#include "support/temp_dir.h"

namespace velmor::platform {
namespace {

using ::testing::HasSubstr;

std::string read_link(const std::string& path) {
  // readlink writes no terminating zero, so the string is built from the returned length. A
  // failure returns -1 and gives an empty string.
  char target[4096];
  const ssize_t n = readlink(path.c_str(), target, sizeof target);
  return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

// Compares the whole command line, not the name, and returns a copy of the first match, so the
// result outlives the list.
std::optional<RunningProgram> find_program(const OsServices& os, const std::string& command_line) {
  for (const RunningProgram& program : os.running_programs())
    if (program.command_line == command_line) return program;
  return std::nullopt;
}

TEST(LinuxOsServicesTest, HasNoWindowsServices) {
  auto os = make_native_os_services();
  EXPECT_EQ(os->platform_word(), "linux");
  EXPECT_EQ(os->registry_value(RegistryView::view64, "SOFTWARE\\Velmor", "Version"), std::nullopt);
  EXPECT_TRUE(os->registry_subkeys(RegistryView::view32, "SOFTWARE").empty());
  EXPECT_EQ(os->special_folder("AllUsersPrograms"), std::nullopt);
  velmor::testing::TempDir dir;
  EXPECT_FALSE(os->create_shortcut(dir.str() + "/x.lnk", "/bin/true", "", dir.str()));
  EXPECT_FALSE(std::filesystem::exists(dir / "x.lnk"));
  const std::optional<std::string> refusal = os->restart(RestartRequest{});
  ASSERT_TRUE(refusal.has_value());
  EXPECT_NE(refusal->find("does not restart Linux"), std::string::npos);
}

TEST(LinuxOsServicesTest, ListsItsOwnProcessByExecutableName) {
  auto os = make_native_os_services();
  const auto programs = os->running_programs();
  const auto self = std::find_if(programs.begin(), programs.end(),
                                 [](const RunningProgram& p) { return p.pid == getpid(); });
  // Must end the test on failure, since the end iterator is dereferenced below.
  ASSERT_NE(self, programs.end());
  // Holds only while the test binary is built under this name.
  EXPECT_EQ(self->name, "engine_unit_tests");
  EXPECT_THAT(self->command_line, HasSubstr("engine_unit_tests"));
}

TEST(LinuxOsServicesTest, StartsADetachedProgramInItsOwnSessionAndWorkingDirectory) {
  auto os = make_native_os_services();
  velmor::testing::TempDir dir;
  // A duration no other test uses, so the process can be told apart.
  const std::string command_line = "sleep 317.5";
  ASSERT_TRUE(os->start_hidden_detached({"sleep", "317.5"}, dir.str()));

  std::optional<RunningProgram> child;
  // Polls for about 2 seconds (100 times 20 ms), because the child may not show its own command
  // line yet when the start call returns.
  for (int i = 0; i < 100 && !child; ++i) {
    child = find_program(*os, command_line);
    if (!child) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(child.has_value());
  EXPECT_EQ(child->name, "sleep");
  const std::string proc = "/proc/" + std::to_string(child->pid);
  // Only a session leader has a session id equal to its pid; a child left in the session of the
  // test run would fail here.
  EXPECT_EQ(getsid(child->pid), child->pid);
  // The kernel reports the directory with links resolved, so the expected path is made canonical
  // too.
  EXPECT_EQ(read_link(proc + "/cwd"), std::filesystem::canonical(dir.path()).string());
  EXPECT_EQ(read_link(proc + "/fd/1"), "/dev/null");
  kill(child->pid, SIGKILL);

  // The ended child is collected, not left as a zombie.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    // Both conditions are needed: a zombie has no command line left to match, but its /proc entry
    // stays until the parent waits for it.
    gone = !find_program(*os, command_line).has_value() &&
           !std::filesystem::exists(proc);
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(gone);
}

TEST(LinuxOsServicesTest, RefusesToStartWhatDoesNotExist) {
  auto os = make_native_os_services();
  EXPECT_FALSE(os->start_hidden_detached({"velmor-no-such-program"}, ""));
  // An empty argument list names no program and must be refused.
  EXPECT_FALSE(os->start_hidden_detached({}, ""));
}

TEST(LinuxOsServicesTest, FreeSpaceAgreesWithDf) {
  auto os = make_native_os_services();
  velmor::testing::TempDir dir;
  const std::uint64_t free = os->free_disk_space(dir.str());
  // -P keeps each file system on one line and -k counts in units of 1024 bytes, so the fourth
  // field of the second line is the available space.
  const CapturedRun df = run_and_capture({"df", "-Pk", dir.str()});
  ASSERT_TRUE(df.succeeded()) << df.err;
  std::istringstream lines(df.out);
  std::string header, filesystem, blocks, used, available;
  std::getline(lines, header);
  lines >> filesystem >> blocks >> used >> available;
  const double df_bytes = std::stod(available) * 1024;
  // Other programs write to the same disk meanwhile.
  EXPECT_NEAR(static_cast<double>(free), df_bytes, 256.0 * 1024 * 1024);
  EXPECT_GT(free, 0u);
  EXPECT_EQ(os->free_disk_space(dir.str() + "/missing"), 0u);
}

TEST(LinuxOsServicesTest, DescribesTheSystem) {
  auto os = make_native_os_services();
  const SystemDescription description = os->system_description();
  EXPECT_EQ(description.platform_word, "linux");
  ASSERT_TRUE(description.libc.starts_with("glibc ")) << description.libc;
  // The prefix has six characters: "glibc 2.35" leaves "2.35".
  const std::string version = description.libc.substr(6);
  // The cast matters because isdigit is undefined for negative char values.
  EXPECT_TRUE(!version.empty() && std::isdigit(static_cast<unsigned char>(version[0])) &&
              version.find('.') != std::string::npos)
      << description.libc;
  std::ifstream release("/proc/sys/kernel/osrelease");
  std::string kernel;
  std::getline(release, kernel);
  EXPECT_EQ(description.kernel_release, kernel);
  EXPECT_FALSE(description.processor.empty());
  if (std::filesystem::exists("/etc/os-release")) {
    EXPECT_TRUE(description.distribution.has_value());
  }
}

}  // namespace
}  // namespace velmor::platform
