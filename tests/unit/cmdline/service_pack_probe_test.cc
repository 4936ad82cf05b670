/*
 * Checks how probe_service_pack reads the patch_only attribute of release.xml, which lies beside
 * the downloader tool in the installer's directory, and adjusts the options to match. Each case
 * fills its own temporary directory first, then probes, then looks at the options and at the
 * captured terminal text.
 */
#include "engine/cmdline/service_pack_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "engine/files/platform_facts.h"
#include "engine/platform/context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using velmor::testing::TempDir;

// The downloader tool's program name on the machine the tests run on.
std::string tool_name() { return "lumetra_dl" + std::string(exe_suffix(platform::machine().platform_word())); }

// One sandboxed probe. The host it hands out points at this object's output stream, so the Probe
// must outlive that host.
struct Probe {
  TempDir dir;
  Options options;
  std::ostringstream out;

  InstallerHost host() {
    InstallerHost h;
    h.exe_dir = dir.str();
    h.terminal = &out;
    // Every variable reads as unset, so settings of the machine running the tests can't change the
    // result.
    h.context.environment = [](const std::string&) { return std::nullopt; };
    return h;
  }
  // Both files are needed for a successful probe. The tool is left empty because its presence is
  // enough here.
  void ship(const std::string& release_xml) {
    dir.write(tool_name(), "");
    dir.write("release.xml", release_xml);
  }
};

TEST(ServicePackProbe, ServicePackBuildTurnsStandaloneIntoAPlainWizardRun) {
  Probe p;
  p.ship("<r><release build='200' site='ex' patch_only='sp1'/></r>");
  p.options.standalone = true;
  p.options.update_mode = true;
  probe_service_pack(p.options, p.host());
  EXPECT_EQ(p.options.is_service_pack, "sp1");
  EXPECT_FALSE(p.options.standalone);
  EXPECT_TRUE(p.options.gui);
  EXPECT_FALSE(p.options.update_mode);
  EXPECT_EQ(p.out.str(), "");
}

TEST(ServicePackProbe, FullReleaseChangesNothing) {
  Probe p;
  p.ship("<r><release build='200' site='ex' patch_only=''/></r>");
  p.options.standalone = true;
  p.options.update_mode = true;
  probe_service_pack(p.options, p.host());
  EXPECT_EQ(p.options.is_service_pack, "");
  EXPECT_TRUE(p.options.standalone);
  EXPECT_TRUE(p.options.update_mode);
}

TEST(ServicePackProbe, ScriptFormOfTheToolIsAcceptedToo) {
  Probe p;
  p.dir.write("lumetra_dl.sh", "");
  p.dir.write("release.xml", "<r><release patch_only='sp2'/></r>");
  probe_service_pack(p.options, p.host());
  EXPECT_EQ(p.options.is_service_pack, "sp2");
}

TEST(ServicePackProbe, MissingPiecesRaiseErrorsThatArePrintedOnce) {
  struct Case {
    bool tool;
    std::optional<std::string> release;
    std::string starts;
  };
  // The first row has a release file but no tool, the second a tool but no release file, and the
  // third a release element that is never closed, so parsing fails.
  const Case cases[] = {
      {false, "<r><release/></r>", "Error: could not find 'lumetra_dl' executable"},
      {true, std::nullopt, "Error: Cannot find "},
      {true, "<r><release></r>", "Error: Could not parse "},
  };
  for (const auto& c : cases) {
    Probe p;
    if (c.tool) p.dir.write(tool_name(), "");
    if (c.release) p.dir.write("release.xml", *c.release);
    try {
      probe_service_pack(p.options, p.host());
      // Unlike FAIL, ADD_FAILURE doesn't leave the test, so the remaining rows still run.
      ADD_FAILURE() << "no error for " << c.starts;
    } catch (const InstallationError& e) {
      EXPECT_THAT(e.what(), ::testing::StartsWith(c.starts));
      EXPECT_TRUE(e.log());
      // Comparing the whole output proves that the message was printed before the throw, exactly
      // once and with nothing around it.
      EXPECT_EQ(p.out.str(), std::string(e.what()) + "\n");
    }
  }
}

}  // namespace
}  // namespace velmor
