#include "engine/inspect/directory_listing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "support/as_other_user.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using velmor::testing::read_file;
using velmor::testing::TempDir;

struct DebugLines {
  std::vector<std::string> lines;
  DebugLine sink() {
    return [this](const std::string& l) { lines.push_back(l); };
  }
};

TEST(ListDirectory, ListsFilesAndLinksToFilesAndNotesDanglingLinks) {
  TempDir t;
  t.write("target/bin/tool", std::string(1234, 'x'));
  fs::permissions(t / "target/bin/tool", fs::perms(0644));
  t.write("target/readme", "hi");
  fs::create_symlink("tool", t / "target/bin/tool_link");
  fs::create_directory_symlink("/", t / "target/root_link");
  fs::create_symlink("nowhere", t / "target/dangling");
  const std::string listing = (t / "listing.txt").string();
  t.write("listing.txt", "header\n");  // listings are appended

  DebugLines debug;
  ASSERT_TRUE(list_directory((t / "target").string() + "/", listing, debug.sink()));
  const std::string text = read_file(listing);
  EXPECT_THAT(text, StartsWith("header\n"));
  EXPECT_THAT(text, HasSubstr("644\t1234b\t"));
  EXPECT_THAT(text, HasSubstr("\t/bin/tool\n"));
  // The link to the file is listed with the file's own facts.
  EXPECT_NE(text.find("644\t1234b\t", text.find("644\t1234b\t") + 1), std::string::npos);
  EXPECT_THAT(text, AllOf(HasSubstr("\t/bin/tool_link\n"), HasSubstr("\t/readme\n")));
  // A link to a directory is neither listed nor followed (it points at "/").
  EXPECT_THAT(text, Not(HasSubstr("root_link")));
  EXPECT_THAT(text, Not(HasSubstr("/etc/")));
  EXPECT_THAT(text, Not(HasSubstr("dangling")));
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  EXPECT_THAT(debug.lines,
              Contains("No such file or directory : " + (t / "target/dangling").string()));
}

TEST(ListDirectory, UnreadablePartsAreNotedAndTheListingGoesOn) {
  TempDir t;
  t.write("target/ok", "x");
  t.write("target/closed/inner", "x");
  fs::permissions(t.path(), fs::perms(0777));
  fs::permissions(t / "target", fs::perms(0755));
  fs::permissions(t / "target/closed", fs::perms(0444));
  const std::string listing = (t / "listing.txt").string();
  const std::string inner = (t / "target/closed/inner").string();
  EXPECT_TRUE(velmor::testing::run_without_root([&] {
    DebugLines debug;
    const bool ok = list_directory((t / "target").string(), listing, debug.sink());
    const std::string text = read_file(listing);
    return ok && text.find("\t/ok\n") != std::string::npos && text.find("inner") == std::string::npos &&
           std::find(debug.lines.begin(), debug.lines.end(), "Permission denied : " + inner) !=
               debug.lines.end();
  }));
}

TEST(ListDirectory, ListingFileThatCannotBeOpenedOrWritten) {
  TempDir t;
  t.write("target/f", "x");
  t.write("elsewhere", "keep");
  // A link planted at the listing's path is not followed.
  fs::create_symlink(t / "elsewhere", t / "planted.txt");
  DebugLines debug;
  EXPECT_FALSE(list_directory((t / "target").string(), (t / "planted.txt").string(), debug.sink()));
  EXPECT_EQ(read_file(t / "elsewhere"), "keep");
  ASSERT_FALSE(debug.lines.empty());
  EXPECT_EQ(debug.lines[0], "Failed to open file for write.");

  DebugLines full;
  EXPECT_FALSE(list_directory((t / "target").string(), "/dev/full", full.sink()));
  EXPECT_THAT(full.lines, Contains("Failure to write to file:/dev/full"));
}

}  // namespace
}  // namespace velmor
