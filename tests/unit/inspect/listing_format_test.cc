#include "engine/inspect/listing_format.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

namespace velmor {
namespace {

// Times in these tests are read in UTC, whatever the machine's zone.
class ListingFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    if (saved_) setenv("TZ", saved_->c_str(), 1); else unsetenv("TZ");
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(ListingFormat, ListingLineHasModeSizeTimeAndRelativePath) {
  std::string out;
  append_listing_line(out, {0644, 1234, 741396548}, "/bin/tool");
  EXPECT_EQ(out, "644\t1234b\tTue Jun 29 23:29:08 1993\t/bin/tool\n");
  // Lines accumulate; set-id bits and other times are shown as they are.
  append_listing_line(out, {04755, 0, 0}, "/a b");
  EXPECT_EQ(out.substr(out.find('\n') + 1), "4755\t0b\tThu Jan  1 00:00:00 1970\t/a b\n");
}

TEST_F(ListingFormat, SectionHeaderAndTimes) {
  const std::string rule(60, '#');
  EXPECT_EQ(section_header(741396548, "Saving environment variables"),
            "\n" + rule + "\n1993-06-29 23:29:08\nSaving environment variables\n" + rule + "\n");
  EXPECT_EQ(inspector_time_text(0), "1970-01-01 00:00:00");
}

TEST_F(ListingFormat, StatErrorNamesTheCause) {
  const std::vector<std::pair<int, std::string>> cases = {
      {ENOENT, "No such file or directory : /x/y"},
      {EACCES, "Permission denied : /x/y"},
      {ELOOP, "Unknown error : /x/y"},
      {EIO, "Unknown error : /x/y"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(stat_error("/x/y", error), text) << error;
}

}  // namespace
}  // namespace velmor
