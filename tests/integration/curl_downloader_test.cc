// The libcurl downloader against a loopback server with injected faults. The
// waits between attempts are recorded instead of slept, except in the few
// RealDelay tests at the end.
#include "engine/transfer/curl_downloader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/transfer/download_error.h"
#include "engine/transfer/download_logger.h"
#include "engine/transfer/md5_digest.h"
#include "integration/test_http_server.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using testing::FileFaults;
using testing::read_file;
using testing::TempDir;
using testing::TestHttpServer;
using testing::test_bytes;

// Members are built in declaration order, so `options` and `waits` exist before the downloader
// that uses them, and `server` is built last and therefore torn down first.
class CurlDownloaderTest : public ::testing::Test {
 protected:
  // The injected wait function returns at once and records the seconds it was asked for, so a test
  // can check the whole retry schedule without spending it.
  CurlDownloaderTest()
      : downloader(options, [this](std::chrono::seconds s) { waits.push_back(static_cast<long>(s.count())); }) {
    TransferTimeouts quick;
    quick.connect = std::chrono::seconds(10);
    // Bounds the time a silent server can hold up an attempt; the stalled-download test would
    // otherwise sit through the default limit.
    quick.low_speed_time = std::chrono::seconds(2);
    downloader.client().transfer().set_timeouts(quick);
    // logger() reads this when it is called, so loggers made in a test body emit the DEBUG lines
    // that DownloadVerifiesAndLogs expects.
    options.debug = true;
  }

  // A logger that records its lines. Having a log function, it selects the text
  // meter (drawn on standard output), as on the command line; its line erasing
  // goes to `erased`.
  Logger logger() {
    return Logger([this](const std::string& line) { lines.push_back(line); }, options.debug, erased);
  }

  Options options;
  std::vector<long> waits;
  CurlDownloader downloader;
  std::vector<std::string> lines;
  std::ostringstream erased;
  TempDir dir;
  TestHttpServer server;
};

// With fail_count at 1 the first request gets the 500 and the second the body, hence one wait of 5
// seconds.
TEST_F(CurlDownloaderTest, FetchRetriesAServerErrorAndReturnsTheBody) {
  FileFaults faults;
  faults.fail_status = 500;
  faults.fail_count = 1;
  server.add_file("/catalogue.xml", "<catalogue/>", faults);
  EXPECT_EQ(downloader.fetch_url(server.url("/catalogue.xml")), "<catalogue/>");
  EXPECT_THAT(waits, ElementsAre(5));
  EXPECT_EQ(server.requests_for("/catalogue.xml").size(), 2u);
}

// A 302 is neither followed nor repeated, and its message gives the status itself instead of the
// "after 5 tries" text. The final count covers all paths, so a request to /elsewhere would show up
// in it.
TEST_F(CurlDownloaderTest, FetchAnswered302StopsAtOnceWithItsStatus) {
  server.add_answer("/moved", 302, "", {{"Location", "/elsewhere"}});
  try {
    downloader.fetch_url(server.url("/moved"));
    FAIL() << "no error";
  } catch (const DownloadError& e) {
    EXPECT_STREQ(e.what(), "server responded with 302 status (code=302)");
    EXPECT_EQ(e.code(), 302);
    EXPECT_EQ(e.kind(), DownloadErrorKind::http_status);
  }
  EXPECT_THAT(waits, IsEmpty());
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(CurlDownloaderTest, FetchGivesUpAfterFiveAttempts) {
  server.add_answer("/gone", 404, "no");
  try {
    downloader.fetch_url(server.url("/gone"));
    FAIL() << "no error";
  } catch (const DownloadError& e) {
    // The double space is part of the text: the sentence ends in a space and the code suffix
    // brings its own.
    EXPECT_STREQ(e.what(), "unable to complete download after 5 tries  (code=404)");
    EXPECT_EQ(e.kind(), DownloadErrorKind::http_status);
  }
  // Five attempts have four gaps, and the wait grows by 5 seconds after each failure. No wait
  // follows the fifth, because the error is raised then.
  EXPECT_THAT(waits, ElementsAre(5, 10, 15, 20));
  EXPECT_EQ(server.requests().size(), 5u);
}

// Without an HTTP answer there is no status to report: code() is empty and the kind is network,
// though the number of attempts is the same as for a 404.
TEST_F(CurlDownloaderTest, TransferErrorsHaveNoCodeAndFailTheConnectionTest) {
  std::string closed;
  {
    TestHttpServer gone;
    closed = gone.url("/test");
  }
  try {
    downloader.fetch_url(closed);
    FAIL() << "no error";
  } catch (const DownloadError& e) {
    EXPECT_STREQ(e.what(), "unable to complete download after 5 tries ");
    EXPECT_EQ(e.code(), std::nullopt);
    EXPECT_EQ(e.kind(), DownloadErrorKind::network);
  }
  // check_connection turns the exception into a (false, text) pair with the fetch's message on the
  // second line; on success the text is the body.
  auto [ok, text] = downloader.check_connection(closed);
  EXPECT_FALSE(ok);
  EXPECT_EQ(text, "Cannot make a connection to Internet\nunable to complete download after 5 tries ");

  server.add_answer("/test", 200, "pong");
  EXPECT_EQ(downloader.check_connection(server.url("/test")), std::make_pair(true, std::string("pong")));
}

TEST_F(CurlDownloaderTest, DownloadVerifiesAndLogs) {
  const auto content = test_bytes(1500000, 31);
  server.add_file("/lumetra/setup.run", content);
  auto target = (dir / "lumetra" / "setup.run").string();
  // A transfer does not create missing directories, as LocalFileProblemsAreReportedAsSuch shows
  // for CurlTransfer, so the test makes this one.
  std::filesystem::create_directories(dir / "lumetra");
  auto log = logger();
  ::testing::internal::CaptureStdout();
  bool verified = downloader.download_url_to_file(server.url("/lumetra/setup.run"), target, log, md5_hex(content));
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(verified);
  EXPECT_EQ(read_file(target), content);
  EXPECT_THAT(lines, ElementsAre("DEBUG: GET " + server.url("/lumetra/setup.run"), "Verifying md5sum of " + target + " ...",
                                 "DEBUG: md5sum " + md5_hex(content) + "; expected " + md5_hex(content)));
  EXPECT_THAT(console, HasSubstr("setup.run                 100% |================|"));  // the text meter
  ASSERT_NE(downloader.get_progress(), nullptr);
  EXPECT_DOUBLE_EQ(downloader.get_progress()->get_percent_complete(), 100.0);
}

// 500000 of 1000000 bytes arrive before the connection drops. The second attempt takes its offset
// from the file on disk, asks for bytes=500000- and gets just the missing half, so nothing is
// fetched twice.
TEST_F(CurlDownloaderTest, DroppedDownloadResumesFromTheBytesOnDisk) {
  const auto content = test_bytes(1000000, 32);
  FileFaults faults;
  faults.drop_at = 500000;
  server.add_file("/f.bin", content, faults);
  auto target = (dir / "f.bin").string();
  auto log = logger();
  ::testing::internal::CaptureStdout();
  bool verified = downloader.download_url_to_file(server.url("/f.bin"), target, log, md5_hex(content));
  const std::string console = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(verified);
  EXPECT_EQ(read_file(target), content);
  EXPECT_THAT(console, HasSubstr("\nConnect failed, retrying download in 5 seconds ...\n"));
  EXPECT_THAT(console, HasSubstr("Resuming " + target + " from 500000\n"));
  EXPECT_THAT(waits, ElementsAre(5));
  auto seen = server.requests_for("/f.bin");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].range, "bytes=500000-");
  EXPECT_EQ(seen[1].body_bytes_sent, 500000u);
}

// After 200000 bytes the server stalls. The fixture's 2-second limit turns that into a failed
// attempt, which then goes through the same wait and resume as a dropped connection.
TEST_F(CurlDownloaderTest, StalledDownloadIsAFailedAttemptAndTheRetryCompletes) {
  const auto content = test_bytes(600000, 33);
  FileFaults faults;
  faults.stall_at = 200000;
  server.add_file("/stall.bin", content, faults);
  auto target = (dir / "stall.bin").string();
  auto log = logger();
  EXPECT_TRUE(downloader.download_url_to_file(server.url("/stall.bin"), target, log, md5_hex(content)));
  EXPECT_EQ(read_file(target), content);
  EXPECT_THAT(waits, ElementsAre(5));
  EXPECT_EQ(server.requests_for("/stall.bin")[1].range, "bytes=200000-");
}

// The file already holds all 300000 bytes, so the resume asks for a range just past the end and
// gets a 416. That counts as nothing left to fetch, not as a failure, and the digest decides
// whether the file is good.
TEST_F(CurlDownloaderTest, CompleteFileIsVerifiedWithoutAnyByteTransferred) {
  const auto content = test_bytes(300000, 34);
  server.add_file("/done.bin", content);
  auto target = dir.write("done.bin", content).string();
  auto log = logger();
  EXPECT_TRUE(downloader.download_url_to_file(server.url("/done.bin"), target, log, md5_hex(content)));
  auto seen = server.requests_for("/done.bin");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].status, 416);
  EXPECT_EQ(seen[0].body_bytes_sent, 0u);
}

// The 200 has to replace the 1234 bytes on disk. Appending the body to them would give 301234
// bytes and a wrong digest.
TEST_F(CurlDownloaderTest, WholeFileAnsweredToAResumeReplacesThePartialFile) {
  const auto content = test_bytes(300000, 35);
  FileFaults faults;
  faults.ignore_ranges = true;
  server.add_file("/norange.bin", content, faults);
  auto target = dir.write("norange.bin", content.substr(0, 1234)).string();
  auto log = logger();
  EXPECT_TRUE(downloader.download_url_to_file(server.url("/norange.bin"), target, log, md5_hex(content)));
  EXPECT_EQ(read_file(target), content);
}

TEST_F(CurlDownloaderTest, WrongDigestEndsWithBothDigestsNamed) {
  const auto content = test_bytes(50000, 36);
  server.add_file("/bad.bin", content);
  auto target = (dir / "bad.bin").string();
  // These are 32 hex digits, so the digest is well formed and the mismatch shows only after the
  // transfer; a malformed one is refused before any request.
  const std::string expected(32, 'a');
  auto log = logger();
  try {
    downloader.download_url_to_file(server.url("/bad.bin"), target, log, expected);
    FAIL() << "no error";
  } catch (const InstallationError& e) {
    EXPECT_EQ(e.error(), "md5sum " + md5_hex(content) + " of file '" + target + "' does not match expected value " +
                             expected);
  }
  // If the file stayed, the next call would resume at byte 50000, be answered 416 and fail on the
  // same digest again.
  EXPECT_FALSE(std::filesystem::exists(target)) << "a corrupted file is not kept to be resumed";
}

// Two calls stand for two runs. The first resumes at 50000, gets a 416, finds the digest wrong and
// removes the file; the second finds no file and so downloads all of it.
TEST_F(CurlDownloaderTest, CorruptedFileOnDiskIsDownloadedAfreshByTheNextRun) {
  const auto content = test_bytes(50000, 37);
  server.add_file("/whole.bin", content);
  // Bytes of the right length but the wrong content: the server answers 416.
  auto target = dir.write("whole.bin", std::string(content.size(), 'x')).string();
  auto log = logger();
  EXPECT_THROW(downloader.download_url_to_file(server.url("/whole.bin"), target, log, md5_hex(content)),
               InstallationError);
  EXPECT_TRUE(downloader.download_url_to_file(server.url("/whole.bin"), target, log, md5_hex(content)));
  EXPECT_EQ(read_file(target), content);
}

// False here means "not verified", not "failed": the data is on disk, and a caller that needs a
// checked file must look at the return value.
TEST_F(CurlDownloaderTest, MissingDigestLeavesTheFileUnverified) {
  server.add_file("/plain.bin", "data");
  auto target = (dir / "plain.bin").string();
  auto log = logger();
  EXPECT_FALSE(downloader.download_url_to_file(server.url("/plain.bin"), target, log, std::nullopt));
  EXPECT_FALSE(downloader.download_url_to_file(server.url("/plain.bin"), target, log, ""));
  EXPECT_EQ(read_file(target), "data");
}

TEST_F(CurlDownloaderTest, DownloadThatKeepsFailingRaisesWithTheLastStatus) {
  FileFaults faults;
  faults.fail_status = 503;
  // Far more failures than the five attempts, so each of them gets the 503.
  faults.fail_count = 100;
  server.add_file("/busy.bin", "data", faults);
  auto target = dir.write("busy.bin", "da").string();
  auto log = logger();
  try {
    downloader.download_url_to_file(server.url("/busy.bin"), target, log, md5_hex("data"));
    FAIL() << "no error";
  } catch (const DownloadError& e) {
    EXPECT_STREQ(e.what(), "unable to complete download after 5 tries  (code=503)");
  }
  EXPECT_THAT(waits, ElementsAre(5, 10, 15, 20));
  EXPECT_EQ(read_file(target), "da") << "the partial file stays for a later run";
}

// Calls the client directly, below the retry loop, so the HTTP status comes back as a plain
// number.
TEST_F(CurlDownloaderTest, FreshDownloadReplacesTheFileAndSaysWhenItCannot) {
  server.add_file("/new.bin", "new content");
  // The old text is 26 bytes and the new one 11; overwriting in place without truncating would
  // leave 15 old bytes at the end.
  auto target = dir.write("new.bin", "old content that is longer").string();
  EXPECT_EQ(downloader.client().download_url(server.url("/new.bin"), target, /*resume=*/false), 200);
  EXPECT_EQ(read_file(target), "new content");

  // A directory in the file's place cannot be removed.
  auto blocked = dir / "blocked.bin";
  // The entry inside matters: an empty directory could simply be removed.
  dir.write("blocked.bin/inside", "x");
  try {
    downloader.client().download_url(server.url("/new.bin"), blocked.string(), /*resume=*/false);
    FAIL() << "no error";
  } catch (const InstallationError& e) {
    EXPECT_EQ(e.error(), "could not remove " + blocked.string());
  }
}

// Posting reports failure through its return value: an HTTP error, a refused connection and a
// missing data file all give false instead of an exception.
TEST_F(CurlDownloaderTest, PostsReportSuccessOnlyForAcceptedStatuses) {
  server.add_post_target("/ok", 200);
  server.add_post_target("/created", 201);
  server.add_post_target("/broken", 500);
  EXPECT_TRUE(downloader.post_to_url(server.url("/ok"), "a=1"));
  EXPECT_TRUE(downloader.post_to_url(server.url("/created"), "a=1"));
  EXPECT_FALSE(downloader.post_to_url(server.url("/broken"), "a=1"));
  EXPECT_FALSE(downloader.post_to_url("http://127.0.0.1:1/x", "a=1"));  // refused: false, no exception
  auto data = dir.write("report.dat", "{\"install_type\": \"full\"}");
  EXPECT_TRUE(downloader.post_file_to_url(server.url("/ok"), data.string()));
  EXPECT_EQ(server.requests_for("/ok").back().body, "{\"install_type\": \"full\"}");
  EXPECT_FALSE(downloader.post_file_to_url(server.url("/ok"), (dir / "none.dat").string()));
  // One request came from post_to_url and one from the existing file; the missing file led to
  // none.
  EXPECT_EQ(server.requests_for("/ok").size(), 2u);
}

// The few tests that wait the real delays between attempts.
TEST(CurlDownloaderRealDelay, CutOffDownloadResumesAfterWaitingFiveSeconds) {
  TempDir dir;
  TestHttpServer server;
  const auto content = test_bytes(400000, 37);
  FileFaults faults;
  faults.drop_at = 200000;
  server.add_file("/half.bin", content, faults);
  Options options;
  // No wait function is passed, so the downloader really sleeps between attempts.
  CurlDownloader downloader(options);
  Logger quiet;
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(downloader.download_url_to_file(server.url("/half.bin"), (dir / "half.bin").string(), quiet,
                                              md5_hex(content)));
  // Only a lower bound: the wait is real, whatever the machine's load.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(server.requests_for("/half.bin")[1].range, "bytes=200000-");
}

}  // namespace
}  // namespace velmor
