// Several downloads at once on one transfer thread, against the tests' hostile
// server: a file that drops mid-way resumes, one that keeps failing ends alone
// while the others complete, a cancel stops every transfer and keeps the bytes,
// and a digest that differs is fatal. Also runs under ThreadSanitizer.
#include "engine/transfer/concurrent_downloads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "engine/transfer/md5_digest.h"
#include "integration/hostile_server.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::HostileServer;
using testing::raw_answer;
using testing::RawReply;
using testing::RawRequest;
using testing::TempDir;

std::string bytes_of(std::size_t size, unsigned seed) {
  std::mt19937 gen(seed);
  std::string bytes(size, '\0');
  for (auto& c : bytes) c = static_cast<char>(gen() & 0xff);
  return bytes;
}

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Whole answers, ranges and 416 for what is on disk, like a plain web server.
RawReply serve(const std::string& body, const RawRequest& r) {
  if (r.range.empty()) return {raw_answer(200, body)};
  const std::uint64_t from = std::stoull(r.range.substr(6));
  const std::string total = std::to_string(body.size());
  if (from >= body.size()) return {raw_answer(416, "", {"Content-Range: bytes */" + total})};
  return {raw_answer(206, body.substr(from),
                     {"Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(body.size() - 1) + "/" +
                      total})};
}

// Records what a run tells, from the transfer thread.
class Recorder : public ConcurrentListener {
 public:
  void file_started(const ConcurrentFile&) override {}
  void file_finished(const ConcurrentFile& file, const ConcurrentFileResult& result) override {
    std::lock_guard lock(mutex);
    results[fs::path(file.file.filename).filename().string()] = result;
  }
  void file_retrying(const ConcurrentFile& file, int, std::chrono::seconds, const std::string&) override {
    std::lock_guard lock(mutex);
    ++retries[fs::path(file.file.filename).filename().string()];
  }
  void progress(const ConcurrentProgress& p) override {
    most_active = std::max(most_active.load(), p.active);
    bytes = p.bytes;
  }
  ConcurrentFileResult result(const std::string& name) {
    std::lock_guard lock(mutex);
    return results.at(name);
  }

  std::mutex mutex;
  std::map<std::string, ConcurrentFileResult> results;
  std::map<std::string, int> retries;
  std::atomic<int> most_active{0};
  std::atomic<std::uint64_t> bytes{0};
};

// Trickles the last bytes of the answer, so that the transfers overlap for a while.
RawReply slowly(RawReply reply) {
  reply.trickle_after = reply.bytes.size() > 300 ? reply.bytes.size() - 300 : 0;
  reply.trickle_every = std::chrono::milliseconds(2);
  return reply;
}

struct Fixture {
  TempDir dir;
  std::vector<ConcurrentFile> files;
  CurlTransfer settings;
  void add(const HostileServer& server, const std::string& name, const std::string& body, bool executable = false,
           std::optional<std::string> md5 = std::nullopt) {
    ConcurrentFile f{File(server.url("/" + name), (dir / "dl" / name).string(), md5.value_or(md5_hex(body)),
                          body.size(), executable),
                     "product", "package", static_cast<int>(files.size()) + 1};
    files.push_back(std::move(f));
  }
};

// Five files, at most three at once: the one that drops half-way resumes from its
// bytes on disk, the one the server refuses ends alone after its attempts, and
// every other file is complete and verified.
TEST(ConcurrentDownloads, OneFileFailingOrDroppingLeavesTheOthersComplete) {
  std::map<std::string, std::string> bodies;
  for (int i = 0; i < 5; ++i) bodies["f" + std::to_string(i) + ".bin"] = bytes_of(200000 + 1000 * i, i + 1);
  std::atomic<int> drops{0};
  HostileServer server([&](const RawRequest& r) {
    const std::string name = r.line.substr(5, r.line.find(' ', 5) - 5);
    if (name == "f3.bin") return RawReply{raw_answer(404, "gone")};
    const std::string& body = bodies.at(name);
    if (name == "f1.bin" && r.range.empty() && drops++ == 0) {
      // Announces the whole file, sends half and closes the connection.
      std::string head = raw_answer(200, body);
      return RawReply{head.substr(0, head.size() - body.size() / 2)};
    }
    return slowly(serve(body, r));
  });
  Fixture fx;
  for (const auto& [name, body] : bodies) fx.add(server, name, body, name == "f0.bin");
  Recorder recorder;
  ConcurrentDownloads downloads(fx.settings, 3, recorder, std::chrono::milliseconds(10));
  EXPECT_FALSE(downloads.run(fx.files));

  for (const auto& [name, body] : bodies) {
    SCOPED_TRACE(name);
    const ConcurrentFileResult result = recorder.result(name);
    if (name == "f3.bin") {
      EXPECT_FALSE(result.ok);
      EXPECT_FALSE(result.fatal);
      EXPECT_EQ(result.kind, DownloadErrorKind::http_status);
      EXPECT_EQ(result.message, "unable to complete download after 5 tries  (code=404)");
      EXPECT_EQ(recorder.retries[name], 4);
      continue;
    }
    EXPECT_TRUE(result.ok) << result.message;
    EXPECT_EQ(result.bytes, body.size());
    EXPECT_EQ(contents(fx.dir / "dl" / name), body);
  }
  EXPECT_EQ(recorder.retries["f1.bin"], 1);
  bool resumed = false;
  for (const RawRequest& r : server.requests())
    if (r.line.find("/f1.bin") != std::string::npos && r.range == "bytes=" + std::to_string(bodies["f1.bin"].size() / 2) + "-")
      resumed = true;
  EXPECT_TRUE(resumed) << "the dropped file was not resumed from its bytes on disk";
  EXPECT_LE(recorder.most_active, 3);
  EXPECT_GE(recorder.most_active, 2) << "the transfers did not overlap";
  EXPECT_TRUE(fs::status(fx.dir / "dl/f0.bin").permissions() == (fs::status(fx.dir / "dl/f0.bin").permissions() | fs::perms::owner_exec));
  EXPECT_EQ(fs::status(fx.dir / "dl/f2.bin").permissions() & fs::perms::owner_exec, fs::perms::none);
}

// A cancel from another thread stops every transfer at once: each file is reported
// cancelled, the bytes received are on disk for the next run, and a second run
// resumes them all to complete files.
TEST(ConcurrentDownloads, CancelStopsEveryTransferAndKeepsTheBytes) {
  const std::string body = bytes_of(400000, 9);
  std::atomic<bool> trickle{true};
  HostileServer server([&](const RawRequest& r) {
    RawReply reply = serve(body, r);
    if (trickle) {
      reply.trickle_after = r.range.empty() ? 100000 + 200 : reply.bytes.size();
      reply.trickle_every = std::chrono::milliseconds(5);
    }
    return reply;
  });
  Fixture fx;
  for (int i = 0; i < 4; ++i) fx.add(server, "c" + std::to_string(i) + ".bin", body);
  Recorder recorder;
  ConcurrentDownloads downloads(fx.settings, 4, recorder, std::chrono::milliseconds(10));
  auto running = std::async(std::launch::async, [&] { return downloads.run(fx.files); });
  for (int i = 0; i < 1000 && recorder.bytes < 4 * 100000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  downloads.cancel();
  ASSERT_EQ(running.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "the cancel did not stop the run";
  EXPECT_FALSE(running.get());
  for (int i = 0; i < 4; ++i) {
    const std::string name = "c" + std::to_string(i) + ".bin";
    EXPECT_EQ(recorder.result(name).kind, DownloadErrorKind::cancelled) << name;
    const std::string partial = contents(fx.dir / "dl" / name);
    EXPECT_GE(partial.size(), 100000u) << name;
    EXPECT_LT(partial.size(), body.size()) << name;
    EXPECT_EQ(partial, body.substr(0, partial.size())) << name;
  }

  trickle = false;
  Recorder again;
  ConcurrentDownloads rerun(fx.settings, 4, again, std::chrono::milliseconds(10));
  EXPECT_TRUE(rerun.run(fx.files));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(contents(fx.dir / "dl" / ("c" + std::to_string(i) + ".bin")), body);
}

// A file whose bytes do not match its digest is removed and reported fatal, and a
// digest that is not one fails before any byte is fetched; a file stopped before
// any transfer began is not requested at all.
TEST(ConcurrentDownloads, DigestsThatCannotMatchAreFatal) {
  const std::string body = bytes_of(50000, 3);
  HostileServer server([&](const RawRequest& r) { return serve(body, r); });
  Fixture fx;
  fx.add(server, "wrong.bin", body, false, md5_hex("other bytes"));
  fx.add(server, "bad.bin", body, false, std::string("not a digest"));
  Recorder recorder;
  ConcurrentDownloads downloads(fx.settings, 2, recorder, std::chrono::milliseconds(10));
  EXPECT_FALSE(downloads.run(fx.files));
  const ConcurrentFileResult wrong = recorder.result("wrong.bin");
  EXPECT_TRUE(wrong.fatal);
  EXPECT_EQ(wrong.kind, DownloadErrorKind::checksum);
  EXPECT_THAT(wrong.message, HasSubstr("does not match expected value " + md5_hex("other bytes")));
  EXPECT_FALSE(fs::exists(fx.dir / "dl/wrong.bin"));
  const ConcurrentFileResult bad = recorder.result("bad.bin");
  EXPECT_TRUE(bad.fatal);
  EXPECT_THAT(bad.message, HasSubstr("is not 32 hexadecimal digits"));
  for (const RawRequest& r : server.requests()) EXPECT_THAT(r.line, ::testing::Not(HasSubstr("bad.bin")));

  Recorder cancelled;
  ConcurrentDownloads before(fx.settings, 2, cancelled, std::chrono::milliseconds(10));
  const std::size_t requests = server.requests().size();
  before.cancel();
  EXPECT_FALSE(before.run(fx.files));
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_EQ(cancelled.result("wrong.bin").kind, DownloadErrorKind::cancelled);
}

}  // namespace
}  // namespace velmor
