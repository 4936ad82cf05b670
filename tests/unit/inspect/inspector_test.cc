#include "engine/inspect/inspector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "support/environment_variable.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using velmor::testing::read_file;
using velmor::testing::TempDir;

// Scripted machine listings: what was asked, and what each command answers.
struct ScriptedCommands : ListingCommands {
  struct Script {
    Outcome fs_outcome{true, 0, ""};
    std::string fs_output = "Filesystem Size\n/dev/sda1 10G\n";
    std::pair<bool, std::string> ps{true, "UID PID CMD\nroot 1 velmor_installer_cmd --password s3cret\n"};
    std::vector<std::string> windows_names = {"System", "explorer.exe"};
    std::vector<std::string> ran;
  };
  explicit ScriptedCommands(Script& s) : s(s) {}

  Outcome run_appending(const std::string& cmd, Shell shell, const std::string& logfile) override {
    s.ran.push_back(cmd + (shell == Shell::yes ? " (shell)" : ""));
    if (s.fs_outcome.started) {
      std::FILE* f = std::fopen(logfile.c_str(), "ab");
      std::fputs(s.fs_output.c_str(), f);
      std::fclose(f);
    }
    return s.fs_outcome;
  }
  std::pair<bool, std::string> unix_running_processes() override { return s.ps; }
  std::vector<std::string> win_running_processes() override { return s.windows_names; }

  Script& s;
};

std::vector<std::string> archive_names(const fs::path& archive) {
  int error = 0;
  zip_t* za = zip_open(archive.string().c_str(), ZIP_RDONLY, &error);
  if (za == nullptr) return {"<cannot open: " + std::to_string(error) + ">"};
  std::vector<std::string> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) out.push_back(zip_get_name(za, i, 0));
  zip_close(za);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::string text = read_file(file);
  for (size_t pos = 0; pos < text.size();) {
    size_t end = std::min(text.find('\n', pos), text.size());
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// A listing line's path below the listed root, written with the system's separator.
std::string listed(const std::string& path) { return fs::path(path).make_preferred().string(); }

// Debug-log lines without their time stamps.
std::vector<std::string> debug_lines(const Inspector& inspector) {
  std::vector<std::string> out;
  for (auto& line : lines_of(inspector.inspector_log())) out.push_back(line.substr(line.find(" : ") + 3));
  return out;
}

class InspectorTest : public ::testing::Test {
 protected:
  InspectorTest() {
    t.write("target/bin/tool", "x");
    options.target_dir = (t / "target").string();
  }
  std::unique_ptr<Inspector> make(Inspector::ConsoleLine console = nullptr) {
    return std::make_unique<Inspector>(options, std::make_unique<ScriptedCommands>(script), console);
  }
  fs::path folder() const { return t / "target/inspector_files"; }

  TempDir t;
  Options options;
  ScriptedCommands::Script script;
};

TEST_F(InspectorTest, ThreeRunsMakeOneArchiveWithThreeFoldersAndLeaveNoFolder) {
  for (int run = 0; run < 3; ++run) {
    auto inspector = make();
    EXPECT_EQ(inspector->zip_file(), (t / "target" / "velmor_inspector.log.zip").string());
    ASSERT_EQ(inspector->inspect(), 0);
    EXPECT_FALSE(fs::exists(folder())) << "run " << run;
  }
  std::vector<std::string> expected;
  for (const char* n : {"0", "1", "2"})
    for (const char* f : {"env.txt", "fs.txt", "installed_listing.txt", "running_processes.txt"})
      expected.push_back(std::string(n) + "/" + f);
  EXPECT_EQ(archive_names(t / "target/velmor_inspector.log.zip"), expected);
  EXPECT_THAT(script.ran, ElementsAre("df -h", "df -h", "df -h"));
}

TEST_F(InspectorTest, ListingsHoldHeadersLinesAndMaskedSecrets) {
  options.proxypass = "pr0xyPW";
  velmor::testing::set_env("VELMOR_TEST_API_TOKEN", "tok");
  velmor::testing::set_env("VELMOR_TEST_PROXY", "http://bob:pr0xyPW@proxy:3128");
  auto inspector = make();
  inspector->install_dir_listing();
  inspector->file_system_listing();
  inspector->running_processes_listing();
  inspector->env_listing();
  velmor::testing::unset_env("VELMOR_TEST_API_TOKEN");
  velmor::testing::unset_env("VELMOR_TEST_PROXY");

  const auto installed = lines_of(inspector->installed_file_listing_log());
  ASSERT_GE(installed.size(), 6u);
  EXPECT_EQ(installed[0], "");
  EXPECT_EQ(installed[1], std::string(60, '#'));
  EXPECT_EQ(installed[3], "Generating installation directory listing from " + *options.target_dir);
  // The result folder lies inside the target, so its files are listed too.
  const std::string tool = std::regex_replace(listed("/bin/tool"), std::regex(R"(\\)"), R"(\\)");
  const std::regex tool_line("644\t1b\t.* 20[0-9][0-9]\t" + tool);
  EXPECT_THAT(installed,
              Contains(::testing::Truly([&](const std::string& line) { return std::regex_match(line, tool_line); })));

  EXPECT_THAT(read_file(inspector->file_system_log()), HasSubstr("\n/dev/sda1 10G\n"));
  const std::string ps = read_file(inspector->running_processes_log());
  EXPECT_THAT(ps, HasSubstr("root 1 velmor_installer_cmd --password ****"));
  EXPECT_THAT(ps, Not(HasSubstr("s3cret")));
  const std::string env = read_file(inspector->environment_log());
  EXPECT_THAT(env, HasSubstr("\nVELMOR_TEST_API_TOKEN=****\n"));
  EXPECT_THAT(env, HasSubstr("\nVELMOR_TEST_PROXY=http://bob:****@proxy:3128\n"));
  EXPECT_THAT(env, Not(HasSubstr("pr0xyPW")));

  EXPECT_THAT(debug_lines(*inspector),
              Contains("Generating installation directory listing from " + *options.target_dir + " - " +
                       inspector->installed_file_listing_log()));
}

TEST_F(InspectorTest, SourceListingOnlyForALocalInstallationAndNotesMissingParts) {
  t.write("source/linux_installer/setup.run", "x");
  options.installer_dir = (t / "source").string();
  options.local_install = false;
  auto network = make();
  network->download_dir_listing();
  EXPECT_FALSE(fs::exists(network->source_listing_log()));

  options.local_install = true;
  auto local = make();
  local->download_dir_listing();
  const std::string listing = read_file(local->source_listing_log());
  EXPECT_THAT(listing,
              HasSubstr("Generating source directory listing from " + (t / "source" / "linux_installer").string()));
  EXPECT_THAT(listing, HasSubstr("\t" + listed("/setup.run") + "\n"));
  EXPECT_THAT(listing, HasSubstr("Generating source directory listing from " + (t / "source" / "devices").string()));
  EXPECT_THAT(debug_lines(*local),
              Contains("Target directory does not exist - " + (t / "source" / "devices").string()));

  options.platform = "windows";
  t.write("source/windows_installer/setup.exe", "x");
  auto windows = make();
  windows->download_dir_listing();
  EXPECT_THAT(read_file(windows->source_listing_log()), HasSubstr("\t" + listed("/setup.exe") + "\n"));
}

TEST_F(InspectorTest, FailingMachineListingsAreNotedInTheDebugLog) {
  struct Case {
    ListingCommands::Outcome outcome;
    std::pair<bool, std::string> ps;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{false, 0, "no such program"}, {true, ""}, {"Failed to execute command : df -h", "no such program"}},
      {{true, 3, ""}, {false, "ps: bad option"}, {"Process return exit code 3", "Error : ps: bad option"}},
  };
  for (const auto& c : cases) {
    script.fs_outcome = c.outcome;
    script.ps = c.ps;
    {
      auto inspector = make();
      EXPECT_FALSE(inspector->file_system_listing());
      EXPECT_EQ(inspector->running_processes_listing(), c.ps.first);
      for (const auto& line : c.expected) EXPECT_THAT(debug_lines(*inspector), Contains(line));
    }  // its debug log closed: Windows removes no open file
    fs::remove_all(folder());
  }
}

TEST_F(InspectorTest, WindowsListsNetUseThroughTheInterpreterAndProgramNames) {
  options.platform = "win32";
  auto inspector = make();
  EXPECT_EQ(inspector->platform(), "windows");
  inspector->file_system_listing();
  inspector->running_processes_listing();
  EXPECT_THAT(script.ran, ElementsAre("net use (shell)"));
  const std::string ps = read_file(inspector->running_processes_log());
  EXPECT_THAT(ps, ::testing::EndsWith("#\nSystem\nexplorer.exe"));
}

TEST_F(InspectorTest, AFailedArchiveLeavesTheFolderWithItsReason) {
  {
    int error = 0;
    zip_t* za = zip_open((t / "target/velmor_inspector.log.zip").string().c_str(), ZIP_CREATE, &error);
    zip_file_add(za, "stray.txt", zip_source_buffer(za, "x", 1, 0), 0);
    ASSERT_EQ(zip_close(za), 0);
  }
  auto inspector = make();
  EXPECT_EQ(inspector->inspect(), 0);
  EXPECT_TRUE(fs::exists(inspector->environment_log()));
  EXPECT_THAT(debug_lines(*inspector), Contains(HasSubstr("stray.txt")));
}

TEST_F(InspectorTest, ResultDirectoryAndStandAloneProgress) {
  t.write("results/.keep", "");
  options.inspector_result_dir = (t / "results").string();
  options.direct_invoke = true;
  std::vector<std::string> console;
  auto inspector = make([&](const std::string& l) { console.push_back(l); });
  EXPECT_EQ(inspector->installer_log_folder(), (t / "results" / "inspector_files").string());
  ASSERT_EQ(inspector->inspect(), 0);
  EXPECT_TRUE(fs::exists(t / "results/velmor_inspector.log.zip"));
  EXPECT_THAT(console, ElementsAre("Generating installation directory listing from " + *options.target_dir,
                                   "Retrieving machine file system", "Retrieving current running proccesses",
                                   "Saving environment variables",
                                   "Deleting " + (t / "results" / "inspector_files").string()));

  // A result directory that does not exist falls back to the target.
  options.inspector_result_dir = (t / "missing").string();
  EXPECT_EQ(make()->installer_log_folder(), (t / "target" / "inspector_files").string());
}

TEST_F(InspectorTest, PreparationErrorsEndOnlyAStandAloneOrDebugRun) {
  // The result folder cannot be created where a file stands.
  t.write("target/inspector_files", "a file");
  EXPECT_NO_THROW(make());
  options.debug = true;
  EXPECT_THROW(make(), Inspector::Error);
  options.debug = false;
  options.direct_invoke = true;
  EXPECT_THROW(make(), Inspector::Error);

  // The debug log cannot be opened where a directory stands.
  fs::remove(t / "target/inspector_files");
  fs::create_directories(t / "target/inspector_files/velmor_inspector.log");
  try {
    make();
    ADD_FAILURE() << "no error";
  } catch (const Inspector::Error& e) {
    EXPECT_STREQ(e.what(), "Error: could not open for write: Is a directory");
  }
  options.direct_invoke = false;
  EXPECT_EQ(make()->inspect(), 0);

  options.target_dir.reset();
  EXPECT_THROW(make(), Inspector::Error);
}

}  // namespace
}  // namespace velmor
