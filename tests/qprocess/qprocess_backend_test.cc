// The child-process cases of the engine run again with the QProcess back-end
// installed as the wizard installs it, plus what only that back-end can get wrong.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/process/child_launcher.h"
#include "engine/process/process.h"
#include "engine/process/process_registry.h"
#include "gui/qprocess_launcher.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"
#include "unit/process/process_backends.h"

namespace velmor {

namespace testing {
std::vector<std::string> process_backends() { return {"qprocess"}; }
}  // namespace testing

namespace {

using namespace std::chrono_literals;

// "Z" for a child that has ended but whose status nobody has collected yet.
char process_state(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '\0';
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '\0';
}

// A child that ends while its thread runs Qt's event loop is still collected only
// by that thread's own call: until then a kill from another thread meets the
// reserved process group, never a program that got the same id later.
TEST(QProcessBackendTest, TheStatusIsCollectedOnlyWhenTheStartingThreadAsks) {
  Process process("sh -c \"exit 4\"", std::nullopt, std::nullopt,
                  velmor::testing::context_with_environment({{"VINST_PROCESS", "qprocess"}}));
  ASSERT_TRUE(process.start()) << process.last_error();
  const int pid = process.get_pid();
  QElapsedTimer timer;
  timer.start();
  while (process_state(pid) != 'Z' && timer.elapsed() < 5000) QCoreApplication::processEvents();
  for (int i = 0; i < 20; ++i) {
    QCoreApplication::processEvents();
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_EQ(process_state(pid), 'Z');
  bool running_elsewhere = true;
  std::thread([&] {
    for (const auto& child : PROCS.snapshot()) running_elsewhere = child->is_running();
  }).join();
  EXPECT_FALSE(running_elsewhere);
  EXPECT_EQ(process_state(pid), 'Z');  // another thread looked but did not collect
  process.wait_until_finished();
  EXPECT_EQ(process.get_exitcode(), 4);
  EXPECT_EQ(process_state(pid), '\0');
  EXPECT_TRUE(PROCS.empty());
}

TEST(QProcessBackendTest, TheChildLeadsItsOwnProcessGroupWithACleanSignalState) {
  velmor::testing::TempDir dir;
  const std::string log = (dir / "group.log").string();
  // The shell blocks every signal while it waits for a command, so the mask is read by the
  // shell's own process after its last wait (exec), not by a child looking at the shell.
  Process process("sh -c \"ps -o pgid= -p $$; exec grep -E '^Sig(Blk|Ign)' /proc/self/status\"", log, std::nullopt,
                  velmor::testing::context_with_environment({{"VINST_PROCESS", "qprocess"}}));
  ASSERT_TRUE(process.start()) << process.last_error();
  const int pid = process.get_pid();
  process.wait_until_finished();
  std::ifstream in(log);
  int group = 0;
  in >> group;
  EXPECT_EQ(group, pid);
  std::string line;
  std::string rest;
  while (std::getline(in, line)) rest += line + "\n";
  EXPECT_NE(rest.find("SigBlk:\t0000000000000000"), std::string::npos) << rest;
}

}  // namespace
}  // namespace velmor

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  velmor::use_qprocess_for_child_programs();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
