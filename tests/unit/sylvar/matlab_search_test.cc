/*
 * Checks how MATLAB installations are found: the release list read from a catalogue, the test that
 * a directory holds MATLAB, the registry search on Windows and the start-up script search on
 * Linux. The Windows cases build a simulated machine in a temporary directory, fill its registry
 * and drives, and pass its context to the search. The Linux cases use real files below a temporary
 * home, because the answer there also depends on permission bits. A machine or directory serves
 * one test or one table row, so nothing carries over to the next.
 */
#include "engine/sylvar/matlab_search.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "support/as_other_user.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using platform::RegistryView;
using velmor::testing::TempDir;

const std::string kSample = VELMOR_SAMPLE_RELEASE_DIR;

TEST(SupportedMatlabReleasesTest, TheFirstElementNamesReleasesAndTheOldest) {
  const Parser sample(kSample + "/velmor_installer_windows.xml");
  const SupportedMatlabReleases from_sample = get_supported_matlab_releases(sample);
  ASSERT_EQ(from_sample.releases.size(), 5u);
  EXPECT_EQ(from_sample.releases.front().release, "R2009a");
  EXPECT_EQ(from_sample.releases.front().version, "7.8");
  EXPECT_EQ(from_sample.releases.back().release, "R2011a");
  EXPECT_EQ(from_sample.releases.back().version, "7.12");
  EXPECT_EQ(from_sample.base_version, "R2009a");

  // Document order is kept, values are trimmed, the lowest name in text order is
  // the oldest, and a second element is not read.
  const Parser unordered = Parser::from_text(
      R"(<installer><matlab_version R2011a=" 7.12 " R2010b="7.11"/><matlab_version R2008a="7.6"/></installer>)");
  const SupportedMatlabReleases shuffled = get_supported_matlab_releases(unordered);
  // An ASSERT rather than an EXPECT: the indexing below would read past the end of a shorter
  // vector.
  ASSERT_EQ(shuffled.releases.size(), 2u);
  EXPECT_EQ(shuffled.releases[0].release, "R2011a");
  EXPECT_EQ(shuffled.releases[0].version, "7.12");
  EXPECT_EQ(shuffled.releases[1].release, "R2010b");
  // R2010b sorts before R2011a because the fifth characters are 0 and 1. The R2008a of the second
  // element would be lower still, so this line also shows that the element is left out of the base
  // version.
  EXPECT_EQ(shuffled.base_version, "R2010b");

  const SupportedMatlabReleases none = get_supported_matlab_releases(Parser::from_text("<installer/>"));
  EXPECT_TRUE(none.releases.empty());
  // Without the element the list is empty, but the base version still falls back to a fixed
  // release name.
  EXPECT_EQ(none.base_version, "R2009a");
}

// A simulated Windows machine whose registry and drives a test fills.
struct WindowsMachine {
  // Must be declared before context, whose initializer uses it; the reverse order of destruction
  // also keeps the directory in place until the context is gone.
  TempDir dir;
  platform::Context context =
      platform::simulated_windows_context((dir / "machine").string(), velmor::testing::environment_of({}));

  platform::SimulatedWindowsOsServices& os() {
    // A reference cast throws std::bad_cast if the context holds another kind of services, so a
    // wrong set-up fails the test at once.
    return dynamic_cast<platform::SimulatedWindowsOsServices&>(*context.os);
  }
  // Puts "bin\matlab.exe" below a Windows directory.
  void install_matlab(const std::string& windows_dir) {
    // host_path turns the Windows path into a path on the real file system. An ofstream creates no
    // directories, so the parent has to be made first.
    const fs::path exe = context.files->host_path(windows_dir + "\\bin\\matlab.exe");
    fs::create_directories(exe.parent_path());
    std::ofstream(exe) << "MZ";
  }
};

TEST(CheckMatlabPathTest, NeedsMatlabExeInBin) {
  WindowsMachine machine;
  machine.install_matlab("C:\\MATLAB\\R2010a");
  // The last component becomes a directory too, so a check for mere existence would accept
  // D:\MATLAB; the expectation below demands that it is refused.
  fs::create_directories(machine.context.files->host_path("D:\\MATLAB\\bin\\matlab.exe"));  // a directory
  EXPECT_TRUE(check_matlab_path(*machine.context.files, "windows", "C:\\MATLAB\\R2010a"));
  // A lower-case drive letter and a trailing backslash must not change the answer.
  EXPECT_TRUE(check_matlab_path(*machine.context.files, "windows", "c:\\MATLAB\\R2010a\\"));
  EXPECT_FALSE(check_matlab_path(*machine.context.files, "windows", "C:\\MATLAB"));
  EXPECT_FALSE(check_matlab_path(*machine.context.files, "windows", "D:\\MATLAB"));
  EXPECT_FALSE(check_matlab_path(*machine.context.files, "windows", "E:\\nowhere"));
}

// Pairs of version and release name, in the order in which results are expected. Compared as text,
// "7.10" would come before "7.8", so the search has to follow this list and not sort the versions.
const std::vector<MatlabRelease> kReleases = {{"7.8", "R2009a"}, {"7.9", "R2009b"}, {"7.10", "R2010a"}};

TEST(FindWindowsMatlabTest, RegisteredInstallationsByPrefixReleaseAndView) {
  struct Registration {
    RegistryView view;
    std::string key;
    std::optional<std::string> root;  // none: the key without a MATLABROOT value
    bool installed = true;            // whether bin\matlab.exe is there
  };
  struct Case {
    const char* name;
    std::vector<Registration> registry;
    std::vector<std::pair<std::string, std::string>> expected;  // (label, path) in search order
  };
  // Ends in a backslash so that a version can be appended directly. One row below also puts a
  // backslash in front, which gives the second prefix under which a key may be registered.
  const std::string base = "SOFTWARE\\MathWorks\\MATLAB\\";
  const std::vector<Case> cases = {
      {"nothing registered", {}, {}},
      {"64-bit view only, two releases in release order",
       {{RegistryView::view64, base + "7.10", "C:\\MATLAB\\R2010a"},
        {RegistryView::view64, base + "7.8", "C:\\MATLAB\\R2009a"}},
       {{"R2009a (64-bit)", "C:\\MATLAB\\R2009a"}, {"R2010a (64-bit)", "C:\\MATLAB\\R2010a"}}},
      {"one directory under both prefixes and both views is listed once, as 64-bit",
       {{RegistryView::view64, "\\" + base + "7.9", "C:\\MATLAB\\R2009b"},
        {RegistryView::view32, base + "7.9", "C:\\MATLAB\\R2009b"}},
       {{"R2009b (64-bit)", "C:\\MATLAB\\R2009b"}}},
      {"32-bit and 64-bit installations of one release in different directories",
       {{RegistryView::view32, base + "7.8", "C:\\MATLAB32\\R2009a"},
        {RegistryView::view64, base + "7.8", "C:\\MATLAB\\R2009a"}},
       {{"R2009a (64-bit)", "C:\\MATLAB\\R2009a"}, {"R2009a (32-bit)", "C:\\MATLAB32\\R2009a"}}},
      {"skipped: no MATLABROOT, no matlab.exe, unsupported release",
       {{RegistryView::view64, base + "7.8", std::nullopt},
        {RegistryView::view64, base + "7.9", "C:\\MATLAB\\R2009b", false},
        {RegistryView::view64, base + "7.14", "C:\\MATLAB\\R2012a"}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each row, so that keys and files of one row cannot be found by the next.
    WindowsMachine machine;
    for (const Registration& r : c.registry) {
      // Only the key is made here; going on would dereference an empty optional.
      if (!r.root) {
        machine.os().add_registry_key(r.view, r.key);
        continue;
      }
      machine.os().set_registry_value(r.view, r.key, "MATLABROOT", *r.root);
      // When this is skipped, the registry names a directory that holds no matlab.exe, and the
      // search has to drop it.
      if (r.installed) machine.install_matlab(*r.root);
    }
    std::vector<std::pair<std::string, std::string>> found;
    // Reduced to label and path so that one comparison covers content, order and the absence of
    // duplicates.
    for (const FoundMatlab& m : find_windows_matlab(machine.context, kReleases)) found.emplace_back(m.release, m.path);
    EXPECT_EQ(found, c.expected);
  }
}

TEST(FindWindowsMatlabTest, RecordsCarryTheVersionAndListEntriesSortByLabel) {
  WindowsMachine machine;
  machine.os().set_registry_value(RegistryView::view64, "SOFTWARE\\MathWorks\\MATLAB\\7.10", "MATLABROOT",
                                  "C:\\MATLAB\\R2010a");
  machine.install_matlab("C:\\MATLAB\\R2010a");
  const std::vector<FoundMatlab> found = find_windows_matlab(machine.context, kReleases);
  ASSERT_EQ(found.size(), 1u);
  // The version stays text: as a number, 7.10 would turn into 7.1.
  EXPECT_EQ(found[0].version, "7.10");

  // Sorted by label; a later record with the same label replaces an earlier one.
  const std::map<std::string, std::string> entries = matlab_list_entries(
      {{"R2010a (64-bit)", "7.10", "C:\\A"}, {"R2009a (32-bit)", "7.8", "C:\\B"}, {"R2010a (64-bit)", "7.10", "C:\\C"}});
  EXPECT_EQ(entries, (std::map<std::string, std::string>{{"R2009a (32-bit)", "C:\\B"}, {"R2010a (64-bit)", "C:\\C"}}));
}

TEST(FindLinuxMatlabTest, HomeStartupScriptThatMayBeWritten) {
  TempDir dir;
  const std::string home = (dir / "home").string();
  fs::create_directories(home);
  // Takes the whole environment, so HOME can be absent, empty or set without touching the
  // variables of the test process.
  const auto find_with = [](std::map<std::string, std::string> env) {
    return find_linux_matlab_script(velmor::testing::context_with_environment(std::move(env)), "linux");
  };
  // These three calls must come before the script is written: they cover no HOME, an empty HOME
  // and a home without the script, and none of them is an error.
  EXPECT_EQ(find_with({}), std::nullopt);
  EXPECT_EQ(find_with({{"HOME", ""}}), std::nullopt);
  EXPECT_EQ(find_with({{"HOME", home}}), std::nullopt);

  dir.write("home/.matlab7rc.sh", "#!/bin/sh\n");
  EXPECT_EQ(find_with({{"HOME", home}}), home + "/.matlab7rc.sh");
  // The trailing slash of HOME must not show up as a double slash in the result.
  EXPECT_EQ(find_with({{"HOME", home + "/"}}), home + "/.matlab7rc.sh");

  // A script the user may not write is not taken.
  fs::permissions(dir.path(), fs::perms::all);
  // The directories are opened to everybody so that only the script's own mode, 0444, can rule it
  // out. With a closed directory the lookup would fail earlier and the test would pass for the
  // wrong reason.
  fs::permissions(home, fs::perms::all);
  fs::permissions(home + "/.matlab7rc.sh", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_TRUE(velmor::testing::run_without_root([&] { return !find_with({{"HOME", home}}).has_value(); }));
}

}  // namespace
}  // namespace velmor
