#include "engine/transfer/download_logger.h"

#include <gtest/gtest.h>

#include <sstream>

namespace velmor {
namespace {

TEST(DownloadLogger, ForwardsToTheLogFunctionWithPrefixes) {
  struct Case {
    bool with_log;
    bool debug_mode;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {true, true, {"info", "DEBUG: detail", "warning: careful"}},
      {true, false, {"info", "warning: careful"}},
      {false, true, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines;
    LogFunction log;
    if (c.with_log) log = [&lines](const std::string& line) { lines.push_back(line); };
    std::ostringstream out;
    Logger logger(log, c.debug_mode, out);
    EXPECT_EQ(logger.textprogress(), c.with_log);
    logger.info("info");
    logger.debug("detail");
    logger.warning("careful");
    EXPECT_EQ(lines, c.expected);
    EXPECT_EQ(out.str(), "");
  }
}

TEST(DownloadLogger, EraseLineWipesWithBlanksAndBackspacesOnLinuxOnly) {
  std::ostringstream linux_out;
  Logger linux_logger(nullptr, false, linux_out, "linux");
  linux_logger.erase_line();
  EXPECT_EQ(linux_out.str(), std::string(120, ' ') + std::string(120, '\b'));
  linux_out.str("");
  linux_logger.erase_line(3);
  EXPECT_EQ(linux_out.str(), "   \b\b\b");

  std::ostringstream windows_out;
  Logger windows_logger(nullptr, false, windows_out, "windows");
  windows_logger.erase_line();
  EXPECT_EQ(windows_out.str(), "");
}

}  // namespace
}  // namespace velmor
