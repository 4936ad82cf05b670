/*
 * Checks the status lines that StatusOutput writes to a file descriptor, one JSON object a line.
 * StatusFile owns a temporary file, lends its descriptor to the object under test and parses the
 * file back afterwards. The clocks are lambdas with values set by the test, which makes durations
 * exact. One test covers escaping and masking in the summary, the other the package percentage
 * across two files.
 */
#include "engine/console/status_output.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using velmor::testing::TempDir;

// Status lines written into a file, read back one JSON object a line.
struct StatusFile {
  TempDir dir;
  // Must stay below dir, since members are initialised in declaration order and the path comes
  // from dir. The destructor body closes the descriptor before dir is destroyed.
  int fd = ::open((dir / "status").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::ostringstream console;
  ~StatusFile() { ::close(fd); }

  std::vector<nlohmann::json> objects() const {
    std::vector<nlohmann::json> parsed;
    std::istringstream lines(velmor::testing::read_file(dir / "status"));
    // parse throws on malformed JSON, so a badly escaped line fails the test here.
    for (std::string line; std::getline(lines, line);) parsed.push_back(nlohmann::json::parse(line));
    return parsed;
  }
};

TEST(StatusOutput, TextsAreEscapedAndNeverShowThePassword) {
  StatusFile file;
  double now = 10.0;
  StatusOutput status(file.fd, file.console, std::string("pa\"ss"), [&] { return now; });
  // The clock read 10.0 when status was built and reads 12.5 at the summary, hence the expected
  // duration of 2.5.
  now = 12.5;
  RunSummary summary;
  summary.exit_status = 1;
  summary.result = "failed";
  // A quote, a line break, a control character, bytes that are not UTF-8, the
  // password alone and after --proxypass.
  summary.failure = "cannot run \"x\"\nstep\x01 \xff\xfe with pa\"ss and --proxypass other";
  status.summary(summary);
  status.phase_started(RunPhase::install);  // nothing after the summary
  const std::string text = velmor::testing::read_file(file.dir / "status");
  EXPECT_THAT(text, Not(HasSubstr("pa\"ss")));
  EXPECT_THAT(text, Not(HasSubstr("other")));
  const auto objects = file.objects();
  ASSERT_EQ(objects.size(), 1u) << text;
  EXPECT_EQ(objects[0]["event"], "summary");
  EXPECT_EQ(objects[0]["duration"], 2.5);
  EXPECT_THAT(objects[0]["failure"].get<std::string>(),
              ::testing::StartsWith("cannot run \"x\"\nstep\x01 \xEF\xBF\xBD\xEF\xBF\xBD with **** and --proxypass ****"));
}

TEST(StatusOutput, PackagePercentOnlyRisesAndEndsAtAHundred) {
  StatusFile file;
  StatusOutput status(file.fd, file.console, std::nullopt, [] { return 0.0; });
  status.package_download_started("lumetra", "Lumetra", 2, 200);
  status.file_download_started("/t/a", 100);
  ProgressCallback record([] { return 1.0; });
  record(100, 50, 0, 0);
  status.file_progress(record);
  // The server ignored the range: the file starts over and shows less on disk.
  record.restart_file();
  record(100, 10, 0, 0);
  status.file_progress(record);
  record(100, 100, 0, 0);
  status.file_progress(record);
  status.file_download_finished("/t/a", true);
  status.file_download_started("/t/b", 100);
  status.file_download_finished("/t/b", true);
  status.package_download_finished("lumetra", "Lumetra", true);
  std::vector<int> percents;
  for (const auto& o : file.objects())
    if (o["event"] == "progress") percents.push_back(o["percent"].get<int>());
  // Out of 200 bytes, 50 give 25 percent and the whole first file gives 50. After the restart 10
  // bytes would be 5 percent, which is below 25 and therefore not reported. The second file makes
  // no progress calls, so its completion leads straight to 100.
  EXPECT_EQ(percents, (std::vector<int>{0, 25, 50, 100}));
}

}  // namespace
}  // namespace velmor
