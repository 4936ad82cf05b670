// The in-process downloader against a hostile server: cancel, rejected logins,
// answers that do not fit the file on disk, and digests that are not digests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <thread>

#include "engine/core/installation_error.h"
#include "engine/transfer/curl_downloader.h"
#include "engine/transfer/download_error.h"
#include "engine/transfer/download_logger.h"
#include "engine/transfer/md5_digest.h"
#include "engine/transfer/progress_callback.h"
#include "integration/hostile_server.h"
#include "integration/test_http_server.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::HasSubstr;
using testing::HostileServer;
using testing::raw_answer;
using testing::RawReply;
using testing::RawRequest;
using testing::read_file;
using testing::TempDir;
using testing::test_bytes;

const std::string kContent = test_bytes(100000, 91);

RawReply honest(const RawRequest& r) {
  if (r.range.empty()) return {raw_answer(200, kContent)};
  const std::uint64_t from = std::stoull(r.range.substr(6));
  if (from >= kContent.size()) return {raw_answer(416, "", {"Content-Range: bytes */100000"})};
  return {raw_answer(206, kContent.substr(from),
                     {"Content-Range: bytes " + std::to_string(from) + "-99999/100000"})};
}

// Cancel from another thread while the download waits between attempts: the wait
// ends at once (the real, uninjected wait of 5 seconds), nothing is attempted
// again, and the error says it was cancelled.
TEST(CurlDownloaderCancelTest, CancelEndsTheWaitBetweenAttemptsAtOnce) {
  TempDir dir;
  HostileServer server([](const RawRequest&) { return RawReply{raw_answer(503, "busy")}; });
  Options options;
  CurlDownloader downloader(options);
  Logger quiet;
  auto running = std::async(std::launch::async, [&] {
    try {
      downloader.download_url_to_file(server.url("/f.bin"), (dir / "f.bin").string(), quiet, md5_hex(kContent));
    } catch (const DownloadError& e) {
      return e.kind();
    }
    return DownloadErrorKind::network;
  });
  for (int i = 0; i < 500 && server.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(server.requests().size(), 1u);
  const auto start = std::chrono::steady_clock::now();
  downloader.cancel();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(3)), std::future_status::ready) << "the wait was not interrupted";
  EXPECT_EQ(running.get(), DownloadErrorKind::cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(downloader.cancelled());
}

// Cancel during a transfer: the transfer stops, is not retried, and the bytes
// already written stay for a later run.
TEST(CurlDownloaderCancelTest, CancelledTransferIsNotRetried) {
  TempDir dir;
  HostileServer server([](const RawRequest&) {
    RawReply reply{raw_answer(200, kContent)};
    reply.trickle_after = reply.bytes.size() - 90000;  // 10000 bytes, then a trickle
    reply.trickle_every = std::chrono::milliseconds(20);
    return reply;
  });
  Options options;
  std::vector<long> waits;
  CurlDownloader downloader(options, [&](std::chrono::seconds s) { waits.push_back(static_cast<long>(s.count())); });
  Logger quiet;
  std::thread canceller([&] {
    for (int i = 0; i < 500 && server.requests().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    downloader.cancel();
  });
  try {
    downloader.download_url_to_file(server.url("/f.bin"), (dir / "f.bin").string(), quiet, md5_hex(kContent));
    ADD_FAILURE() << "a cancelled download succeeded";
  } catch (const DownloadError& e) {
    EXPECT_EQ(e.kind(), DownloadErrorKind::cancelled) << e.what();
  }
  canceller.join();
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

// A rejected proxy login is tried once, never five times.
TEST(CurlDownloaderLoginTest, RejectedProxyLoginIsNotRepeated) {
  TempDir dir;
  HostileServer proxy([](const RawRequest&) {
    return RawReply{raw_answer(407, "", {"Proxy-Authenticate: Basic realm=\"p\""})};
  });
  Options options;
  options.proxyhost = "127.0.0.1:" + std::to_string(proxy.port());
  options.proxytype = "basic";
  options.proxyuser = "u";
  options.proxypass = "Pw-secret";
  std::vector<long> waits;
  CurlDownloader downloader(options, [&](std::chrono::seconds s) { waits.push_back(static_cast<long>(s.count())); });
  Logger quiet;
  try {
    downloader.download_url_to_file("http://origin.invalid/f.bin", (dir / "f.bin").string(), quiet,
                                    md5_hex(kContent));
    ADD_FAILURE() << "no error";
  } catch (const DownloadError& e) {
    EXPECT_EQ(e.kind(), DownloadErrorKind::authentication);
    EXPECT_THAT(e.what(), HasSubstr("Authentication"));
    EXPECT_THAT(e.what(), ::testing::Not(HasSubstr("Pw-secret")));
  }
  EXPECT_TRUE(waits.empty());
  // libcurl may send the login once after the first challenge; never more.
  EXPECT_LE(proxy.requests().size(), 2u);
}

// Answers that do not fit the partial on disk: the downloader discards it and
// fetches the whole file in the same attempt; a 2xx that is neither 200 nor 206
// never touches the partial.
TEST(CurlDownloaderRangeTest, AnswersThatDoNotFitThePartialNeverCorruptIt) {
  struct Case {
    const char* name;
    std::function<RawReply(const RawRequest&)> first;  // answer to a range request
    bool completes;
  };
  const Case cases[] = {
      {"206_from_byte_0", [](const RawRequest&) { return RawReply{raw_answer(206, kContent, {"Content-Range: bytes 0-99999/100000"})}; }, true},
      {"416_for_another_size", [](const RawRequest&) { return RawReply{raw_answer(416, "", {"Content-Range: bytes */5"})}; }, true},
      {"203", [](const RawRequest&) { return RawReply{raw_answer(203, "lies!")}; }, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    HostileServer server([&](const RawRequest& r) { return r.range.empty() ? honest(r) : c.first(r); });
    const auto file = dir.write("f.bin", kContent.substr(0, 60000));
    Options options;
    std::vector<long> waits;
    CurlDownloader downloader(options, [&](std::chrono::seconds s) { waits.push_back(static_cast<long>(s.count())); });
    Logger quiet;
    if (c.completes) {
      EXPECT_TRUE(downloader.download_url_to_file(server.url("/f.bin"), file.string(), quiet, md5_hex(kContent)))
          << c.name;
      EXPECT_EQ(read_file(file), kContent) << c.name;
      EXPECT_TRUE(waits.empty()) << c.name;
      // The restarted file's progress counts from zero, not on top of the partial.
      EXPECT_EQ(downloader.get_progress()->get_downloaded(), 100000) << c.name;
    } else {
      EXPECT_THROW(downloader.download_url_to_file(server.url("/f.bin"), file.string(), quiet, md5_hex(kContent)),
                   DownloadError)
          << c.name;
      EXPECT_EQ(read_file(file), kContent.substr(0, 60000)) << c.name;
    }
  }
}

// The in-process downloader and lumetra_dl agree on what a digest is: a malformed
// one fails before any transfer and leaves a good file alone; case and blanks at
// the ends do not count.
TEST(CurlDownloaderDigestTest, MalformedDigestFailsBeforeAnyTransfer) {
  TempDir dir;
  HostileServer server([](const RawRequest& r) { return honest(r); });
  const auto file = dir.write("f.bin", kContent);
  Options options;
  CurlDownloader downloader(options, [](std::chrono::seconds) {});
  Logger quiet;
  for (const std::string& md5 : {std::string("  "), std::string("00"), std::string(32, 'z')}) {
    EXPECT_THROW(downloader.download_url_to_file(server.url("/f.bin"), file.string(), quiet, md5), InstallationError)
        << md5;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(read_file(file), kContent);

  std::string upper = md5_hex(kContent);
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_TRUE(downloader.download_url_to_file(server.url("/f.bin"), file.string(), quiet, " " + upper + "\t"));
  EXPECT_EQ(read_file(file), kContent);
}

// A link planted at a download's name is refused, not written through.
TEST(CurlDownloaderLocalAttackTest, LinkAtTheFileNameIsRefused) {
  TempDir dir;
  HostileServer server([](const RawRequest& r) { return honest(r); });
  const auto victim = dir.write("victim.txt", "precious");
  std::filesystem::create_symlink(victim, dir / "f.bin");
  Options options;
  CurlDownloader downloader(options, [](std::chrono::seconds) {});
  Logger quiet;
  EXPECT_THROW(downloader.download_url_to_file(server.url("/f.bin"), (dir / "f.bin").string(), quiet,
                                               md5_hex(kContent)),
               DownloadError);
  EXPECT_EQ(read_file(victim), "precious");
}

// A fetched document beyond the memory limit fails at once, in words, instead of
// taking the memory (or being fetched five times).
TEST(CurlDownloaderMemoryTest, OversizedFetchFailsAtOnceAndClearly) {
  HostileServer server([](const RawRequest&) { return RawReply{raw_answer(200, std::string(5000, 'x'))}; });
  Options options;
  std::vector<long> waits;
  CurlDownloader downloader(options, [&](std::chrono::seconds s) { waits.push_back(static_cast<long>(s.count())); });
  downloader.client().transfer().set_memory_limit(1000);
  try {
    downloader.fetch_url(server.url("/velmor_installer_linux.xml"));
    ADD_FAILURE() << "no error";
  } catch (const DownloadError& e) {
    EXPECT_THAT(e.what(), HasSubstr("larger than 1000 bytes"));
  }
  EXPECT_TRUE(waits.empty());
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace velmor
