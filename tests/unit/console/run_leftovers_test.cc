/*
 * Checks how temporary files left by a killed run are recognised by name and then deleted. Two
 * predicates take a bare file name, one for the target directory and one for its installer
 * directory, and remove_run_leftovers then works on a real temporary tree that holds leftovers
 * beside finished files. Names with a process id in them count only when that process is gone.
 */
#include "engine/console/run_leftovers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A process id that no running process has: the highest one the system can give
// out, plus one.
std::string unused_pid() { return "4194305"; }

TEST(RunLeftoversTest, NamesOfAKilledRunsTemporaryFiles) {
  // The test's own process is certainly running, so its id serves for a writer still at work.
  const std::string live = std::to_string(::getpid());
  struct Case {
    std::string name;
    bool target;
    bool installer_dir;
  };
  // Six letters or digits must follow "velmor_inspector.log.zip.": a1B2c3 matches, while a1B2c is
  // too short, "invalid" too long and a1B2-3 has a hyphen. The ".new-" names need a numeric
  // process id and a last part of full length, so an empty id, 12x and the seven characters of
  // "deadbee" are refused.
  for (const Case& c : {
           Case{"velmor_inspector.log.zip.a1B2c3", true, false},
           Case{".velmor_inspector.log.zip.Zz9yY8", true, false},
           Case{".velmor_installer_progress.new-" + unused_pid() + "-0badf00d", true, false},
           Case{".velmor_installer.ini.new-" + unused_pid() + "-deadbeef", false, true},
           // A writer that is still running is left alone.
           Case{".velmor_installer.ini.new-" + live + "-deadbeef", false, false},
           Case{".velmor_installer_progress.new-" + live + "-0badf00d", false, false},
           // Anything else, however close.
           Case{"velmor_inspector.log.zip", false, false},
           Case{"velmor_inspector.log.zip.invalid", false, false},
           Case{"velmor_inspector.log.zip.a1B2c", false, false},
           Case{"velmor_inspector.log.zip.a1B2-3", false, false},
           Case{"velmor_installer.ini", false, false},
           Case{".velmor_installer.ini.new-" + unused_pid() + "-deadbee", false, false},
           Case{".velmor_installer.ini.new--deadbeef", false, false},
           Case{".velmor_installer.ini.new-12x-deadbeef", false, false},
           Case{".other.ini.new-" + unused_pid() + "-deadbeef", false, false},
       }) {
    SCOPED_TRACE(c.name);
    // The predicates do not overlap: the progress file belongs to the target and the ini file to
    // the installer directory, so no row expects both.
    EXPECT_EQ(is_target_leftover(c.name), c.target);
    EXPECT_EQ(is_installer_dir_leftover(c.name), c.installer_dir);
  }
}

TEST(RunLeftoversTest, RemovesThemFromTheTargetAndItsInstallerDirectory) {
  TempDir target;
  target.write("velmor_inspector.log.zip.a1B2c3", "part of an archive");
  target.write("velmor_inspector.log.zip", "the archive");
  target.write("installer/.velmor_installer.ini.new-" + unused_pid() + "-deadbeef", "half a record");
  target.write("installer/velmor_installer.ini", "[Settings]\n");
  // The list is compared in order: the target's own entry comes before the one below installer.
  const auto removed = remove_run_leftovers(target.str());
  // Named as the user reads them, with the system's separator throughout.
  EXPECT_THAT(removed, ::testing::ElementsAre((target / "velmor_inspector.log.zip.a1B2c3").string(),
                                              (target / "installer" / (".velmor_installer.ini.new-" + unused_pid() +
                                                                       "-deadbeef")).string()));
  // The disk is checked as well as the list, so a path that was reported but not deleted would
  // fail.
  EXPECT_FALSE(fs::exists(target / "velmor_inspector.log.zip.a1B2c3"));
  EXPECT_FALSE(fs::exists(target / ("installer/.velmor_installer.ini.new-" + unused_pid() + "-deadbeef")));
  EXPECT_TRUE(fs::exists(target / "velmor_inspector.log.zip"));
  EXPECT_TRUE(fs::exists(target / "installer/velmor_installer.ini"));
}

}  // namespace
}  // namespace velmor
