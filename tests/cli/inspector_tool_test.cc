// Runs the built stand-alone inspector in build/bin as a user would.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>

#include "support/child_run.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using velmor::testing::ChildResult;
using velmor::testing::read_file;
using velmor::testing::TempDir;

const fs::path TOOL = fs::path(VELMOR_BIN_DIR) / "inspector";

// Runs the tool with `cwd` as its working directory, which is where it puts its results.
// VINST_DEBUG is taken out of the environment, so a developer's own setting cannot change the
// output; `set` adds variables for one run.
ChildResult inspector(const std::vector<std::string>& args, const std::string& cwd,
                      std::map<std::string, std::string> set = {}) {
  std::vector<std::string> argv = {TOOL.string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return velmor::testing::run_child(argv, set, {"VINST_DEBUG"}, cwd);
}

// Gives the names sorted, so tests do not depend on the order in which the archive was written. An
// archive that cannot be opened gives one made-up name with libzip's error code, which then shows
// up in the failed comparison. ZIP_CHECKCONS makes opening stricter: an inconsistent archive fails
// too.
std::vector<std::string> members(const fs::path& archive) {
  int error = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (za == nullptr) return {"<cannot open: " + std::to_string(error) + ">"};
  std::vector<std::string> out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) out.push_back(zip_get_name(za, i, 0));
  zip_close(za);
  std::sort(out.begin(), out.end());
  return out;
}

// A missing archive or member gives an empty string, so a test needs at least one positive match
// on the text to notice it.
std::string member(const fs::path& archive, const std::string& name) {
  int error = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (za == nullptr) return "";
  zip_stat_t st;
  std::string content;
  if (zip_stat(za, name.c_str(), 0, &st) == 0) {
    // zip_stat reports the uncompressed size, so one read can fill the whole buffer.
    content.resize(st.size);
    zip_file_t* f = zip_fopen(za, name.c_str(), 0);
    zip_fread(f, content.data(), st.size);
    zip_fclose(f);
  }
  zip_close(za);
  return content;
}

TEST(InspectorTool, HelpAndUnusableCommandLines) {
  TempDir t;
  auto help = inspector({"--help"}, t.str());
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.out, StartsWith("Usage: inspector [options]\nVelmor Software Inspector debugging tool.\n\nOptions:\n"));
  EXPECT_THAT(help.out, AllOf(HasSubstr("-s SOURCE, --source=SOURCE"), HasSubstr("-d DIR, --dir=DIR"),
                              HasSubstr("Runs inspector tool in debug mode."),
                              HasSubstr("Specifies the directory where the Velmor Tavrel Suite")));

  // Long options may be shortened as long as one name fits: "--d" fits both --dir and --debug and
  // is refused. Usage errors end with status 2, while the directory errors of the next test end
  // with 1.
  for (const auto& [args, reason] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--bogus"}, "no such option: --bogus"},
           {{"--d=x"}, "ambiguous option: --d (--dir, --debug?)"},
           {{"--dir"}, "--dir option requires 1 argument"},
           {{"-x"}, "no such option: -x"}}) {
    auto r = inspector(args, t.str());
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err, "Usage: inspector [options]\nVelmor Software Inspector debugging tool.\n\ninspector: error: " +
                         reason + "\n") << args[0];
  }
}

TEST(InspectorTool, DirectoriesAreCheckedBeforeAnythingIsWritten) {
  TempDir t;
  // This directory has to exist so that the third case gets past the check of --dir and reaches
  // the one of --source.
  t.write("inst/f", "x");
  const std::string missing = (t / "missing").string();
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "Error: --dir=INSTALL_DIR is required.\n\n"},
      {{"--dir=" + missing}, "Error: --dir must refer to a dir containing installed files. " + missing + " does not exist.\n\n"},
      {{"-d", (t / "inst").string(), "-s", missing},
       "Error: --source must refer to a dir containing installation files. " + missing + " does not exist.\n\n"},
  };
  for (const auto& [args, text] : cases) {
    auto r = inspector(args, t.str());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, text);
  }
  // The tool ran with the temporary directory as its working directory, so an archive or a work
  // folder made too early would be found here.
  EXPECT_FALSE(fs::exists(t / "velmor_inspector.log.zip"));
  EXPECT_FALSE(fs::exists(t / "inspector_files"));
}

TEST(InspectorTool, InspectsAnInstallationIntoTheCurrentDirectory) {
  TempDir t;
  // The files hold one byte each, which the listing check below looks for as "1b".
  t.write("home/inst/bin/tool", "x");
  t.write("src/linux_installer/setup.run", "y");
  // Writing a file is what creates the "work" directory, which the child needs as its working
  // directory.
  t.write("work/.keep", "");
  const std::string work = (t / "work").string();
  // "~" stands for the home directory.
  auto r = inspector({"--dir=~/inst", "--source", (t / "src").string()}, work,
                     {{"HOME", (t / "home").string()}, {"VELMOR_TEST_PASSWORD", "s3cret"}});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string rule(60, '-');
  const std::string dir = (t / "home/inst").string();
  // The whole output is compared, so a change of wording or order fails here. The line for
  // "devices" is expected even though the test makes no such source folder.
  EXPECT_EQ(r.out, rule + "\nVelmor Software Inspector\n" + rule + "\n\n" +
                       "Analzying installation under " + dir + " ...\n" +
                       "Writing temporary data into: " + work + "/inspector_files/velmor_inspector.log\n\n" +
                       "Generating installation directory listing from " + dir + "\n" +
                       "Generating source directory listing from " + (t / "src/linux_installer").string() + "\n" +
                       "Generating source directory listing from " + (t / "src/devices").string() + "\n" +
                       "Retrieving machine file system\n" + "Retrieving current running proccesses\n" +
                       "Saving environment variables\n" + "Deleting " + work + "/inspector_files\n" +
                       "Compressed result written to: " + work + "/velmor_inspector.log.zip\n");
  const fs::path archive = t / "work/velmor_inspector.log.zip";
  // The names are in sorted order because members() sorts them. The leading "0" is the folder of
  // the first run.
  EXPECT_THAT(members(archive), ElementsAre("0/env.txt", "0/fs.txt", "0/installed_listing.txt",
                                            "0/running_processes.txt", "0/source_listing.txt"));
  EXPECT_THAT(member(archive, "0/installed_listing.txt"), HasSubstr("\t1b\t"));
  // Source paths are listed relative to linux_installer: the tab comes directly before
  // "/setup.run".
  EXPECT_THAT(member(archive, "0/source_listing.txt"), HasSubstr("\t/setup.run\n"));
  EXPECT_THAT(member(archive, "0/fs.txt"), HasSubstr("Filesystem"));  // "df -h" ran
  EXPECT_THAT(member(archive, "0/running_processes.txt"), HasSubstr("PID"));
  // The line breaks around the variable demand a complete line with the masked value. This
  // positive match also keeps the Not() from passing on an empty text.
  EXPECT_THAT(member(archive, "0/env.txt"),
              AllOf(HasSubstr("\nVELMOR_TEST_PASSWORD=****\n"), Not(HasSubstr("s3cret"))));
  // The work folder is gone once its content has been compressed.
  EXPECT_FALSE(fs::exists(t / "work/inspector_files"));

  // A second run adds folder 1 and keeps folder 0.
  ASSERT_EQ(inspector({"-d", dir}, work).status, 0);
  // Nine members are the five of folder 0 plus four new ones; the second run was given no
  // --source.
  EXPECT_EQ(members(archive).size(), 9u);
  EXPECT_THAT(members(archive), ::testing::Contains("1/installed_listing.txt"));
}

}  // namespace
}  // namespace velmor
