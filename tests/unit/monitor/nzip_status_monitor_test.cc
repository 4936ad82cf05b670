/*
 * Drives the archive monitor with real files in a temporary directory and checks the stage text,
 * the console lines and the estimated percentage. Each call of get_status_text is one poll that
 * sets the directory against what earlier polls saw, so most tests are ordered lists of disk
 * changes and expected stages. The table of estimates needs no polls and sets the monitor's fields
 * directly.
 */
#include "engine/monitor/nzip_status_monitor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace velmor {
namespace {

using velmor::testing::TempDir;

// A target directory with a monitor for the package "Lumetra" of product
// "lumetra", a fixed clock and the log lines captured from the console.
struct Watch {
  TempDir dir;
  Options options;
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  // Declared last because members are built in order of declaration: the lambda uses dir and
  // options, and the logger writes to console. The lambda fills in the options before the
  // monitor's constructor receives them.
  NzipStatusMonitor monitor{[&]() -> const Options& {
                              options.target_dir = dir.str();
                              options.platform = "linux";
                              return options;
                            }(),
                            "Lumetra", "lumetra", logger, nullptr, [] { return std::string("T"); }};

  void add(const std::string& name, std::size_t size = 1024) { dir.write(name, std::string(size, 'x')); }
  void drop(const std::string& name) { std::filesystem::remove(dir / name); }
  void product_log() { dir.write("lumetra/log", "started\n"); }
  std::string path(const std::string& name) const { return (dir / name).string(); }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream in(console.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

// One step of a run: what changes on disk before the poll, and the stage expected.
struct Step {
  std::function<void(Watch&)> change;
  std::string expected;
};

void run_steps(Watch& w, const std::vector<Step>& steps) {
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // An empty change stands for a poll with the disk left as it was; calling an empty
    // std::function would throw.
    if (steps[i].change) steps[i].change(w);
    EXPECT_EQ(w.monitor.get_status_text(), steps[i].expected) << "poll " << i;
  }
}

const std::string kStarting = "Preparing to install Lumetra ...";
const std::string kExtracting = "Extracting Lumetra archives ...";
const std::string kInstalling = "Installing Lumetra ...";
const std::string kFinishing = "Finishing Lumetra ...";

// notes.txt is not counted, so the highest number of archives is 3. After a removal the done count
// is 3 minus the archives left: 1/3, then 2/3. The last removal brings the finishing stage and
// logs no third "done" line. Sizes are divided by 1024, so 1536 bytes give 1.5 K, while 10 bytes
// stay a number without a unit.
TEST(NzipStatusMonitorTest, ThreeArchivesComeAndGoOnePerPoll) {
  Watch w;
  run_steps(w, {
                   {nullptr, kStarting},
                   {[](Watch& w) { w.add("a.7z", 1536); }, kExtracting},
                   {[](Watch& w) { w.add("b.7z"); w.add("c.7z", 10); w.add("notes.txt"); }, kExtracting},
                   {nullptr, kExtracting},  // steady, no product log yet
                   {[](Watch& w) { w.product_log(); }, kInstalling},
                   {[](Watch& w) { w.drop("a.7z"); }, kInstalling},
                   {[](Watch& w) { w.drop("b.7z"); }, kInstalling},
                   {[](Watch& w) { w.drop("c.7z"); }, kFinishing},
               });
  EXPECT_TRUE(w.monitor.zips_done);
  EXPECT_EQ(w.monitor.max_zips, 3u);
  EXPECT_EQ(w.lines(), (std::vector<std::string>{
                           "[T] Extracting zips for Lumetra",
                           "[T] " + w.path("a.7z") + ": 1.5 K",
                           "[T] " + w.path("b.7z") + ": 1.0 K",
                           "[T] " + w.path("c.7z") + ": 10 ",
                           "[T] Installing zips for Lumetra",
                           "[T] " + w.path("a.7z") + " done [1/3]",
                           "[T] " + w.path("b.7z") + " done [2/3]",
                       }));
}

// Both "done" lines say 2/3 because the number comes from the one archive still there, 3 - 1 = 2,
// not from the lines logged so far.
TEST(NzipStatusMonitorTest, TwoArchivesGoneInOnePollAreReportedOnePerPoll) {
  Watch w;
  run_steps(w, {
                   {nullptr, kStarting},
                   {[](Watch& w) { w.add("a.7z"); w.add("b.7z"); w.add("c.7z"); }, kExtracting},
                   {[](Watch& w) { w.drop("a.7z"); w.drop("b.7z"); }, kInstalling},
                   {nullptr, kInstalling},
                   {nullptr, kInstalling},
               });
  const auto lines = w.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "[T] " + w.path("a.7z") + " done [2/3]");
  EXPECT_EQ(lines[2], "[T] " + w.path("b.7z") + " done [2/3]");
}

// The missing archive alone changes the stage text, while the installing flag stays false without
// a product log. The estimate therefore still grows by the step used before installing.
TEST(NzipStatusMonitorTest, ArchivesRemovedBeforeTheProductLogStillCountAsInstalling) {
  Watch w;
  run_steps(w, {
                   {nullptr, kStarting},
                   {[](Watch& w) { w.add("a.7z"); w.add("b.7z"); }, kExtracting},
                   {[](Watch& w) { w.drop("a.7z"); }, kInstalling},
               });
  EXPECT_FALSE(w.monitor.installing);
  const int before = *w.monitor.get_estimated_progress();
  // 10.95 + 0.1 = 11.05 gives 11: the value is raised before it is cut to a whole number.
  w.monitor.est_progress = 10.95;
  EXPECT_EQ(w.monitor.get_estimated_progress(), 11);  // still growing by 0.1 a call
  EXPECT_EQ(before, 3);
}

// Having no archives left means finished only when there were some before. With a maximum of 0,
// the product log brings the installing stage and a further poll stays there.
TEST(NzipStatusMonitorTest, EmptyTargetNeverFinishes) {
  Watch w;
  run_steps(w, {
                   {nullptr, kStarting},
                   {nullptr, kExtracting},
                   {nullptr, kExtracting},
                   {[](Watch& w) { w.product_log(); }, kInstalling},
                   {nullptr, kInstalling},
               });
  EXPECT_EQ(w.monitor.max_zips, 0u);
  EXPECT_FALSE(w.monitor.zips_done);
}

TEST(NzipStatusMonitorTest, MissingTargetDirectoryCountsAsEmpty) {
  Watch w;
  w.options.target_dir = (w.dir / "not-there").string();
  EXPECT_EQ(w.monitor.get_status_text(), kStarting);
  EXPECT_EQ(w.monitor.get_status_text(), kExtracting);
}

// The estimate is raised first and then cut, not rounded: 92.5 + 0.06 = 92.56 gives 92. With the
// archives done, 40.5 is lifted to 90 before the step, giving 90.06. When no estimate is returned,
// the stored value stays as it was, 40.0.
TEST(NzipStatusMonitorTest, EstimatedProgress) {
  struct Case {
    const char* name;
    bool installing;
    bool zips_done;
    double start;
    bool fakeall;
    std::optional<int> expected;
    double after;
  };
  const std::vector<Case> cases = {
      {"not installing grows by a tenth", false, false, 3.0, false, 3, 3.1},
      {"not installing ignores fakeall", false, true, 89.95, true, 90, 90.05},
      {"installing without fakeall gives none", true, false, 40.0, false, std::nullopt, 40.0},
      {"installing with fakeall grows by 0.06", true, false, 40.0, true, 40, 40.06},
      {"archives done jumps to 90", true, true, 40.5, true, 90, 90.06},
      {"archives done at 90 and above keeps the estimate", true, true, 92.5, true, 92, 92.56},
      {"from 95 on grows by 0.02", true, false, 95.0, true, 95, 95.02},
      {"no upper bound of its own", true, true, 120.0, true, 120, 120.02},
  };
  for (const Case& c : cases) {
    Watch w;
    w.monitor.installing = c.installing;
    w.monitor.zips_done = c.zips_done;
    w.monitor.est_progress = c.start;
    EXPECT_EQ(w.monitor.get_estimated_progress(c.fakeall), c.expected) << c.name;
    // Steps such as 0.1 have no exact binary form, so the sum is compared with a tolerance.
    EXPECT_NEAR(w.monitor.est_progress, c.after, 1e-9) << c.name;
  }
}

}  // namespace
}  // namespace velmor
