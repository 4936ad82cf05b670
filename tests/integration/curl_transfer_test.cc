/*
 * Exercises single HTTP transfers over libcurl against a local test server that can drop, stall or
 * fail on demand. Results are checked from several sides: returned status, bytes on disk, running
 * digest, progress counts and the requests the server recorded. An HTTP status, even 404 or 500,
 * is a return value, while a transfer that breaks off throws a CurlError with a kind and a hint
 * whether repeating may help. Nothing here retries by itself: resuming means calling again with
 * the bytes on disk as the offset.
 */
#include "engine/transfer/curl_transfer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>
#include <thread>

#include "engine/transfer/md5_digest.h"
#include "integration/test_http_server.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::HasSubstr;
using testing::FileFaults;
using testing::read_file;
using testing::TempDir;
using testing::TestHttpServer;
using testing::test_bytes;

// Short limits so that a stalled connection fails within seconds, not a minute.
TransferTimeouts quick_timeouts() {
  TransferTimeouts t;
  t.connect = std::chrono::seconds(10);
  // libcurl gives up once the speed stays below 1 byte a second for 2 seconds, so a slow but
  // moving transfer passes and a silent one ends.
  t.low_speed_limit = 1;
  t.low_speed_time = std::chrono::seconds(2);
  return t;
}

// The function it hands out captures this object, so the log must outlive the transfers that
// report to it. The tests read `calls` after the transfer has returned, hence without the lock.
struct ProgressLog {
  std::mutex mutex;
  // The tests read the first two counts: after a complete download both equal the bytes this
  // request had to bring. The other two are stored but not checked.
  std::vector<std::array<std::int64_t, 4>> calls;
  TransferProgressFunction function() {
    return [this](std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
      std::lock_guard lock(mutex);
      calls.push_back({a, b, c, d});
    };
  }
};

// gtest builds a new fixture for each test, so a cancelled CurlTransfer, which stays cancelled,
// does not affect the next test.
class CurlTransferTest : public ::testing::Test {
 protected:
  CurlTransferTest() { transfer.set_timeouts(quick_timeouts()); }
  TempDir dir;
  TestHttpServer server;
  CurlTransfer transfer;
};

TEST_F(CurlTransferTest, FetchReturnsStatusAndBodyAndDoesNotFollowRedirects) {
  server.add_answer("/doc", 200, "catalogue text");
  server.add_answer("/moved", 302, "moved", {{"Location", "/doc"}});
  server.add_answer("/gone", 404, "no such page");

  auto ok = transfer.fetch_url(server.url("/doc"));
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(ok.body, "catalogue text");

  auto moved = transfer.fetch_url(server.url("/moved"));
  EXPECT_EQ(moved.status, 302);
  // The one request is the direct fetch above; following the redirect would make it 2.
  EXPECT_EQ(server.requests_for("/doc").size(), 1u) << "the redirect was followed";

  auto gone = transfer.fetch_url(server.url("/gone"));
  EXPECT_EQ(gone.status, 404);
  EXPECT_EQ(gone.body, "no such page");
}

TEST_F(CurlTransferTest, PostSendsTheDataAndReturnsTheAnswer) {
  server.add_post_target("/report", 201);
  // The `=`, `&` and spaces must reach the server unchanged: post_url sends the data as given,
  // without form encoding.
  const std::string data = "key=value&other=a b";
  auto answer = transfer.post_url(server.url("/report"), data);
  EXPECT_EQ(answer.status, 201);
  EXPECT_EQ(answer.body, "received " + data);
  auto seen = server.requests_for("/report");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, data);
}

TEST_F(CurlTransferTest, NewDownloadWritesTheFileHashesItAndReportsProgress) {
  // This makes 3145745 bytes. The extra 17 keep the size from being a multiple of a power-of-two
  // buffer, so a short last piece must also reach the file and the digest.
  const auto content = test_bytes(3 * 1024 * 1024 + 17);
  server.add_file("/pkg/setup.exe", content);
  ProgressLog progress;
  transfer.set_progress_callback(progress.function());
  StreamingFileDigest digest;
  auto file = dir / "setup.exe";

  EXPECT_EQ(transfer.download_url(server.url("/pkg/setup.exe"), file, std::nullopt, &digest), 200);
  EXPECT_EQ(read_file(file), content);
  EXPECT_EQ(digest.file(), file);
  EXPECT_EQ(digest.covered(), content.size());
  EXPECT_EQ(digest.hexdigest(), md5_hex(content));
  ASSERT_FALSE(progress.calls.empty());
  auto last = progress.calls.back();
  EXPECT_EQ(last[0], static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(last[1], static_cast<std::int64_t>(content.size()));
  EXPECT_EQ(server.requests_for("/pkg/setup.exe")[0].range, "");
}

// With 524288 of 1048576 bytes on disk, the range starts at 524288 and progress ends at 524288,
// not 1048576. A caller that shows overall progress must add the part on disk itself.
TEST_F(CurlTransferTest, ResumeAppendsTheRemainderAndCountsOnlyThePartToCome) {
  const auto content = test_bytes(1024 * 1024, 3);
  const std::size_t half = content.size() / 2;
  server.add_file("/f.bin", content);
  auto file = dir.write("f.bin", content.substr(0, half));
  ProgressLog progress;
  transfer.set_progress_callback(progress.function());
  StreamingFileDigest digest;

  EXPECT_EQ(transfer.download_url(server.url("/f.bin"), file, half, &digest), 206);
  EXPECT_EQ(read_file(file), content);
  EXPECT_EQ(server.requests_for("/f.bin")[0].range, "bytes=" + std::to_string(half) + "-");
  EXPECT_EQ(progress.calls.back()[0], static_cast<std::int64_t>(content.size() - half));
  EXPECT_EQ(progress.calls.back()[1], static_cast<std::int64_t>(content.size() - half));
  // The digest object was new, yet it matches the whole content, so the first half must have been
  // hashed from disk too.
  EXPECT_EQ(digest.hexdigest(), md5_hex(content));
}

TEST_F(CurlTransferTest, ResumeOfACompleteFileIsAnswered416AndLeavesItUntouched) {
  const auto content = test_bytes(200000, 4);
  server.add_file("/done.bin", content);
  auto file = dir.write("done.bin", content);
  StreamingFileDigest digest;

  // The offset equals the size, so the range starts one past the last byte, 199999, and cannot be
  // satisfied. The 416 is returned as a status, not thrown.
  EXPECT_EQ(transfer.download_url(server.url("/done.bin"), file, content.size(), &digest), 416);
  EXPECT_EQ(read_file(file), content);
  EXPECT_EQ(server.requests_for("/done.bin")[0].body_bytes_sent, 0u);
  // The digest still covers the whole file, from the bytes on disk.
  EXPECT_EQ(digest.covered(), content.size());
  EXPECT_EQ(digest.hexdigest(), md5_hex(content));
}

// A 200 to a request from byte 1000 means that the body starts at byte 0. File and digest must
// both start over; appending would leave 501000 bytes.
TEST_F(CurlTransferTest, WholeFileAnsweredToARangeRequestRestartsTheFile) {
  const auto content = test_bytes(500000, 5);
  FileFaults faults;
  faults.ignore_ranges = true;
  server.add_file("/norange.bin", content, faults);
  auto file = dir.write("norange.bin", content.substr(0, 1000));
  StreamingFileDigest digest;

  EXPECT_EQ(transfer.download_url(server.url("/norange.bin"), file, 1000, &digest), 200);
  EXPECT_EQ(read_file(file), content) << "the whole body must replace the partial file, not follow it";
  EXPECT_EQ(digest.hexdigest(), md5_hex(content));
}

TEST_F(CurlTransferTest, ErrorAnswersWriteNothing) {
  FileFaults once_500;
  once_500.fail_status = 500;
  once_500.fail_count = 1;
  server.add_file("/flaky.bin", "payload", once_500);
  ProgressLog progress;
  transfer.set_progress_callback(progress.function());
  // A new file is not created for an error page...
  auto fresh = dir / "fresh.bin";
  EXPECT_EQ(transfer.download_url(server.url("/missing.bin"), fresh), 404);
  EXPECT_FALSE(std::filesystem::exists(fresh));
  // ...and a partial file keeps its bytes.
  auto partial = dir.write("flaky.bin", "pay");
  EXPECT_EQ(transfer.download_url(server.url("/flaky.bin"), partial, 3), 500);
  EXPECT_EQ(read_file(partial), "pay");
  for (const auto& call : progress.calls) EXPECT_EQ(call[0], 0) << "progress reported for an error page";
  // The 3 bytes that the 500 left alone are still a valid start: the 206 brings "load", which
  // completes "payload".
  EXPECT_EQ(transfer.download_url(server.url("/flaky.bin"), partial, 3), 206);
  EXPECT_EQ(read_file(partial), "payload");
}

// After the error, file and digest must stop at the same byte, here 400000. The retry passes the
// file's size as offset and goes on with the same digest object, so a difference would spoil the
// final hash.
TEST_F(CurlTransferTest, DroppedConnectionIsARepeatableErrorAndTheRetryResumes) {
  const auto content = test_bytes(800000, 6);
  FileFaults faults;
  faults.drop_at = 400000;
  server.add_file("/drop.bin", content, faults);
  auto file = dir / "drop.bin";
  StreamingFileDigest digest;

  try {
    transfer.download_url(server.url("/drop.bin"), file, std::nullopt, &digest);
    FAIL() << "no error for a dropped connection";
  } catch (const CurlError& e) {
    EXPECT_EQ(e.kind(), CurlErrorKind::dropped) << e.what();
    EXPECT_TRUE(e.may_succeed_when_repeated());
  }
  auto on_disk = std::filesystem::file_size(file);
  EXPECT_EQ(on_disk, 400000u);
  EXPECT_EQ(digest.covered(), on_disk);

  EXPECT_EQ(transfer.download_url(server.url("/drop.bin"), file, on_disk, &digest), 206);
  EXPECT_EQ(read_file(file), content);
  EXPECT_EQ(digest.hexdigest(), md5_hex(content));
}

TEST_F(CurlTransferTest, StalledTransferFailsAsATimeoutInsteadOfHanging) {
  const auto content = test_bytes(300000, 7);
  FileFaults faults;
  // After 100000 of 300000 bytes the server sends nothing more, so the 2-second low-speed limit
  // has to end the call.
  faults.stall_at = 100000;
  server.add_file("/stall.bin", content, faults);
  try {
    transfer.download_url(server.url("/stall.bin"), dir / "stall.bin");
    FAIL() << "no error for a stalled transfer";
  } catch (const CurlError& e) {
    EXPECT_EQ(e.kind(), CurlErrorKind::timeout) << e.what();
    EXPECT_TRUE(e.may_succeed_when_repeated());
  }
}

TEST_F(CurlTransferTest, FailuresWithoutAnAnswerCarryTheirKind) {
  // A port nobody listens on: bind a server, note its port, stop it.
  std::string closed_url;
  {
    TestHttpServer gone;
    closed_url = gone.url("/x");
  }
  struct Case {
    std::string url;
    CurlErrorKind kind;
    // A refused connection may work later; a URL scheme that is not allowed will fail the same way
    // again.
    bool repeatable;
  };
  const Case cases[] = {
      {closed_url, CurlErrorKind::connect, true},
      {"file:///etc/passwd", CurlErrorKind::bad_request, false},  // only http and https, before connecting
      {"ftp://127.0.0.1/x", CurlErrorKind::bad_request, false},
  };
  for (const auto& c : cases) {
    try {
      transfer.fetch_url(c.url);
      // ADD_FAILURE, not FAIL: FAIL returns from the test and would skip the remaining cases.
      ADD_FAILURE() << "no error for " << c.url;
    } catch (const CurlError& e) {
      EXPECT_EQ(e.kind(), c.kind) << c.url << ": " << e.what();
      EXPECT_EQ(e.may_succeed_when_repeated(), c.repeatable) << c.url;
    }
  }
}

TEST_F(CurlTransferTest, LocalFileProblemsAreReportedAsSuch) {
  server.add_file("/a.bin", "abcdef");
  try {
    transfer.download_url(server.url("/a.bin"), dir / "no-such-dir" / "a.bin");
    FAIL() << "no error for a missing directory";
  } catch (const CurlError& e) {
    EXPECT_EQ(e.kind(), CurlErrorKind::local_file);
    EXPECT_THAT(e.what(), HasSubstr("no-such-dir/a.bin"));
  }
  auto shorter = dir.write("a.bin", "ab");
  // Resuming at 5 in a 2-byte file would leave a gap of 3 bytes, so it is refused and the file
  // stays as it was.
  EXPECT_THROW(transfer.download_url(server.url("/a.bin"), shorter, 5), CurlError);
  EXPECT_EQ(read_file(shorter), "ab");
  // 2^63 is one more than a signed 64-bit offset can hold. The file is too short for this offset
  // as well, but the overflow is what gets reported.
  EXPECT_THROW(transfer.download_url(server.url("/a.bin"), shorter, std::uint64_t{1} << 63), ResumeOverflowError);
}

TEST_F(CurlTransferTest, CancelStopsTheRunningTransferAndLaterOnes) {
  const auto content = test_bytes(300000, 8);
  FileFaults faults;
  faults.stall_at = 1000;
  server.add_file("/slow.bin", content, faults);
  TransferTimeouts patient;  // long limits: only the cancel can end this transfer
  transfer.set_timeouts(patient);
  // The poll is bounded to 2000 rounds of 5 ms, about 10 seconds, after which it cancels anyway,
  // so the test cannot wait for ever.
  std::thread canceller([this] {
    // Cancel once the transfer is under way (its first bytes are on disk).
    for (int i = 0; i < 2000 && !std::filesystem::exists(dir / "slow.bin"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    transfer.cancel();
  });
  try {
    transfer.download_url(server.url("/slow.bin"), dir / "slow.bin");
    // ADD_FAILURE lets control reach join() below; FAIL would return and destroy a joinable
    // std::thread, which ends the whole process through std::terminate.
    ADD_FAILURE() << "no error after cancel";
  } catch (const CurlError& e) {
    EXPECT_EQ(e.kind(), CurlErrorKind::aborted) << e.what();
  }
  canceller.join();
  server.add_answer("/doc", 200, "x");
  try {
    // The path itself would answer 200, so the error comes from the earlier cancel, which a new
    // call does not reset.
    transfer.fetch_url(server.url("/doc"));
    ADD_FAILURE() << "a transfer ran after cancel";
  } catch (const CurlError& e) {
    EXPECT_EQ(e.kind(), CurlErrorKind::aborted);
  }
}

TEST(CurlTransferTls, CertificatesAreVerified) {
  TempDir dir;
  auto tls = testing::make_self_signed_certificate(dir.path());
  TestHttpServer server(&tls);
  server.add_answer("/secure", 200, "secret catalogue");
  CurlTransfer transfer;
  transfer.set_timeouts(quick_timeouts());
  try {
    transfer.fetch_url(server.url("/secure"));
    FAIL() << "an untrusted certificate was accepted";
  } catch (const CurlError& e) {
    EXPECT_EQ(e.kind(), CurlErrorKind::tls) << e.what();
    EXPECT_FALSE(e.may_succeed_when_repeated());
  }
  // A self-signed certificate is its own issuer, so naming it as the CA file lets the same
  // transfer object verify the server.
  transfer.set_ca_file(tls.certificate);
  auto answer = transfer.fetch_url(server.url("/secure"));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "secret catalogue");
}

}  // namespace
}  // namespace velmor
