/*
 * Checks how an argument vector is joined into one Windows command line, comparing each row of a
 * table with the exact expected text. Words that are empty or hold a blank, tab or quote are
 * expected in quotes.
 */
#include "engine/platform/windows_command_line.h"

#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

TEST(WindowsCommandLine, QuotesOnlyWhatTheWindowsRulesNeed) {
  struct Case {
    std::vector<std::string> argv;
    std::string line;
  };
  // In the x\"y row the backslash is doubled and the quote gains its own, giving three
  // backslashes.
  const Case cases[] = {
      {{"setup.exe", "/S"}, "setup.exe /S"},
      {{"C:\\Program Files\\x.exe", "/D=C:\\My Dir"}, "\"C:\\Program Files\\x.exe\" \"/D=C:\\My Dir\""},
      {{"a", ""}, "a \"\""},
      {{"a", "say \"hi\""}, "a \"say \\\"hi\\\"\""},
      // Backslashes are literal unless a quote follows, where they are doubled.
      {{"a", "C:\\dir\\"}, "a C:\\dir\\"},
      {{"a", "C:\\my dir\\"}, "a \"C:\\my dir\\\\\""},
      {{"a", "x\\\"y"}, "a \"x\\\\\\\"y\""},
      {{"a", "tab\there"}, "a \"tab\there\""},
  };
  for (const Case& c : cases) EXPECT_EQ(windows_command_line(c.argv), c.line);
}

}  // namespace
}  // namespace velmor::platform
