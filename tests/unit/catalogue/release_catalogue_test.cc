/*
 * Runs probe_service_pack against a temporary directory set as exe_dir and checks what it does to
 * the options and the log. A test fills the directory, sets options, probes, then reads both back.
 * A non-empty patch_only changes the run mode, an empty one leaves the checked options alone, and
 * a missing or malformed file ends in an InstallationError.
 */
#include "engine/catalogue/release_catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace velmor {
namespace {

using velmor::testing::TempDir;

struct Probe {
  TempDir dir;
  Options options;
  std::vector<std::string> logged;
  // The lambda holds this, so a Probe has to stay where it was built: a copy would still log into
  // the original's list.
  LogFunction log = [this](const std::string& s) { logged.push_back(s); };

  Probe() { options.exe_dir = dir.str(); }
  void ship(const std::string& release_xml) {
    dir.write("lumetra_dl", "");
    dir.write("release.xml", release_xml);
  }
};

TEST(ServicePackProbe, ServicePackBuildTurnsStandaloneIntoAPlainWizardRun) {
  Probe p;
  p.ship("<r><release build='200' site='ex' patch_only='sp1'/></r>");
  p.options.standalone = true;
  p.options.update_mode = true;
  probe_service_pack(p.options, p.log);
  EXPECT_EQ(p.options.is_service_pack, "sp1");
  EXPECT_FALSE(p.options.standalone);
  EXPECT_TRUE(p.options.gui);
  EXPECT_FALSE(p.options.update_mode);
  EXPECT_TRUE(p.logged.empty());
}

TEST(ServicePackProbe, FullReleaseChangesNothing) {
  Probe p;
  p.ship("<r><release build='200' site='ex' patch_only=''/></r>");
  p.options.standalone = true;
  p.options.update_mode = true;
  probe_service_pack(p.options, p.log);
  EXPECT_EQ(p.options.is_service_pack, "");
  EXPECT_TRUE(p.options.standalone);
  EXPECT_TRUE(p.options.update_mode);
}

TEST(ServicePackProbe, MissingPiecesRaiseErrorsThatLogThemselvesOnce) {
  struct Case {
    bool tool;
    std::optional<std::string> release;
    std::string starts;
  };
  // A row breaks one thing: the tool is absent, release.xml is absent, or its release element is
  // not closed.
  const Case cases[] = {
      {false, "<r><release/></r>", "Error: could not find 'lumetra_dl' executable"},
      {true, std::nullopt, "Error: Cannot find "},
      {true, "<r><release></r>", "Error: Could not parse "},
  };
  for (const auto& c : cases) {
    // A new Probe for each case starts with an empty log, which the count of one below relies on.
    Probe p;
    if (c.tool) p.dir.write("lumetra_dl", "");
    if (c.release) p.dir.write("release.xml", *c.release);
    try {
      probe_service_pack(p.options, p.log);
      ADD_FAILURE() << "no error for " << c.starts;
    } catch (const InstallationError& e) {
      EXPECT_THAT(e.what(), ::testing::StartsWith(c.starts));
      ASSERT_EQ(p.logged.size(), 1u);
      EXPECT_EQ(p.logged[0], e.what());
    }
  }
}

}  // namespace
}  // namespace velmor
