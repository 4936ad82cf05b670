// The downloader tool against a hostile server of the test's own (raw bytes on a
// socket) and hostile local files: what the server does, what is on disk before,
// the output lines, the exit status, the file after, and how the next run ends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <sstream>

#include "engine/transfer/md5_digest.h"
#include "integration/child_process.h"
#include "integration/hostile_server.h"
#include "integration/test_http_server.h"
#include "support/child_run.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::ChildProcess;
using testing::ChildResult;
using testing::HostileServer;
using testing::raw_answer;
using testing::RawReply;
using testing::RawRequest;
using testing::read_file;
using testing::TempDir;
using testing::test_bytes;

const std::string kTool = std::string(VELMOR_BIN_DIR) + "/lumetra_dl";

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The percentages of a run's output, in order.
std::vector<int> percentages(const std::string& out) {
  std::vector<int> values;
  for (const auto& line : lines_of(out))
    if (line.rfind("DOWNLOAD_PERCENTAGE:", 0) == 0) values.push_back(std::stoi(line.substr(20)));
  return values;
}

// The lines that are not percentages.
std::vector<std::string> outcome_lines(const std::string& out) {
  std::vector<std::string> rest;
  for (const auto& line : lines_of(out))
    if (line.rfind("DOWNLOAD_PERCENTAGE:", 0) != 0) rest.push_back(line);
  return rest;
}

// An honest answer for `content`: 200, or 206 from the requested byte, or 416.
RawReply honest(const std::string& content, const RawRequest& r) {
  if (r.range.empty()) return {raw_answer(200, content)};
  const std::uint64_t from = std::stoull(r.range.substr(6));
  if (from >= content.size())
    return {raw_answer(416, "", {"Content-Range: bytes */" + std::to_string(content.size())})};
  return {raw_answer(206, content.substr(from),
                     {"Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(content.size() - 1) + "/" +
                      std::to_string(content.size())})};
}

const std::string kContent = test_bytes(100000, 81);
const std::string kPartial = kContent.substr(0, 60000);

enum class Disk { nothing, partial, stranger };  // stranger: 60000 bytes of another file
enum class After { unchanged, absent, empty, complete };

struct HostileCase {
  const char* name;
  Disk before;
  std::function<RawReply(const RawRequest&)> server;
  const char* first_line;  // the first line that is not a percentage
  int status;
  After after;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

const HostileCase kHostileCases[] = {
    {"203_to_a_resume_keeps_the_partial", Disk::partial,
     [](const RawRequest&) { return RawReply{raw_answer(203, "lies!")}; }, "DOWNLOAD_FAILED: 203 ", 1, After::unchanged},
    {"204_to_a_fresh_download_creates_nothing", Disk::nothing,
     [](const RawRequest&) { return RawReply{raw_answer(204, "")}; }, "DOWNLOAD_FAILED: 204 ", 1, After::absent},
    {"416_to_a_plain_get_is_no_success", Disk::nothing,
     [](const RawRequest&) { return RawReply{raw_answer(416, "", {"Content-Range: bytes */100000"})}; },
     "DOWNLOAD_FAILED: 4005 ", 1, After::absent},
    // The partial is discarded and the whole file fetched in the same run.
    {"416_for_another_size_refetches_the_whole_file", Disk::stranger,
     [](const RawRequest& r) {
       if (!r.range.empty()) return RawReply{raw_answer(416, "", {"Content-Range: bytes */100000"})};
       return honest(kContent, r);
     },
     "DOWNLOAD_COMPLETE", 0, After::complete},
    {"206_from_the_wrong_byte_refetches_the_whole_file", Disk::partial,
     [](const RawRequest& r) {
       if (!r.range.empty()) return RawReply{raw_answer(206, kContent, {"Content-Range: bytes 0-99999/100000"})};
       return honest(kContent, r);
     },
     "DOWNLOAD_COMPLETE", 0, After::complete},
    // Every answer is a wrong range: the partial is gone, and a repeatable code says so.
    {"206_always_wrong_discards_and_is_repeatable", Disk::partial,
     [](const RawRequest&) { return RawReply{raw_answer(206, "0123456789", {"Content-Range: bytes 5-14/100000"})}; },
     "DOWNLOAD_FAILED: 4005 ", 1, After::empty},
    {"206_without_content_range_is_refused", Disk::partial,
     [](const RawRequest&) { return RawReply{raw_answer(206, kContent.substr(60000))}; }, "DOWNLOAD_FAILED: 4005 ", 1,
     After::empty},
    {"200_to_a_range_replaces_the_stranger", Disk::stranger,
     [](const RawRequest&) { return RawReply{raw_answer(200, kContent)}; }, "DOWNLOAD_COMPLETE", 0, After::complete},
    // Protocol breakage is 6009, not a fault of the URL (6003).
    {"no_status_line", Disk::nothing, [](const RawRequest&) { return RawReply{"just some bytes\r\n\r\nmore"}; },
     "DOWNLOAD_FAILED: 6009 ", 1, After::absent},
    {"status_that_is_not_a_number", Disk::partial,
     [](const RawRequest&) { return RawReply{"HTTP/1.1 2x0 OK\r\nContent-Length: 3\r\n\r\nabc"}; },
     "DOWNLOAD_FAILED: 6009 ", 1, After::unchanged},
    {"header_line_of_two_megabytes", Disk::partial,
     [](const RawRequest&) {
       return RawReply{"HTTP/1.1 200 OK\r\nX-Junk: " + std::string(2 << 20, 'a') + "\r\nContent-Length: 3\r\n\r\nabc"};
     },
     "DOWNLOAD_FAILED: 6009 ", 1, After::unchanged},
    // An origin's 401 without a proxy is the server's answer, not a proxy login.
    {"401_from_the_origin", Disk::nothing,
     [](const RawRequest&) { return RawReply{raw_answer(401, "no", {"WWW-Authenticate: Basic realm=\"x\""})}; },
     "DOWNLOAD_FAILED: 401 server responded", 1, After::absent},
};

class LumetraDlHostileTest : public ::testing::TestWithParam<HostileCase> {};

TEST_P(LumetraDlHostileTest, AnswerNeverSpoilsTheFileAndTheNextRunCompletes) {
  const auto& c = GetParam();
  TempDir dir;
  std::atomic<bool> honest_now{false};
  HostileServer server([&](const RawRequest& r) { return honest_now ? honest(kContent, r) : c.server(r); });
  const fs::path file = dir / "dl" / "f.bin";
  if (c.before == Disk::partial) dir.write("dl/f.bin", kPartial);
  if (c.before == Disk::stranger) dir.write("dl/f.bin", test_bytes(60000, 99));
  const std::string before = read_file(file);
  const std::vector<std::string> argv = {kTool, "--download", server.url("/f.bin"), "--destination",
                                         (dir / "dl").string(), "--md5sum", md5_hex(kContent)};

  ChildResult first = testing::run_child(argv);
  EXPECT_EQ(first.status, c.status) << first.out << first.err;
  auto rest = outcome_lines(first.out);
  ASSERT_FALSE(rest.empty()) << first.err;
  EXPECT_THAT(rest[0], StartsWith(c.first_line)) << first.err;
  if (c.status != 0) {
    EXPECT_EQ(rest.size(), 1u) << first.out;
    // Nothing was written that could be reported as the whole file.
    EXPECT_THAT(percentages(first.out), Not(Contains(100))) << first.out;
  }
  switch (c.after) {
    case After::unchanged: EXPECT_EQ(read_file(file), before); break;
    case After::absent: EXPECT_FALSE(fs::exists(fs::symlink_status(file))); break;
    case After::empty: EXPECT_EQ(fs::file_size(file), 0u); break;
    case After::complete: EXPECT_EQ(read_file(file), kContent); break;
  }

  honest_now = true;
  ChildResult next = testing::run_child(argv);
  EXPECT_EQ(next.status, 0) << next.out << next.err;
  EXPECT_EQ(outcome_lines(next.out).back(), "CHECKSUM_COMPLETE");
  EXPECT_EQ(read_file(file), kContent);
}

INSTANTIATE_TEST_SUITE_P(Answers, LumetraDlHostileTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The percentage follows the file, not the bytes received: a 200 that replaces a
// large partial starts again from the bytes of the new file.
TEST(LumetraDlProgressTest, WholeFileReplacingAPartialCountsFromZero) {
  TempDir dir;
  const std::string content = test_bytes(3 << 20, 82);
  HostileServer server([&](const RawRequest&) { return RawReply{raw_answer(200, content)}; });
  dir.write("dl/big.bin", test_bytes(5 << 19, 83));  // 2.5 MiB of another file
  auto r = testing::run_child({kTool, "--download", server.url("/big.bin"), "--destination", (dir / "dl").string(),
                               "--md5sum", md5_hex(content)});
  EXPECT_EQ(r.status, 0) << r.err;
  auto values = percentages(r.out);
  ASSERT_GE(values.size(), 2u) << r.out;
  // 1 MiB of 3 MiB on disk is 33%; counted on top of the old partial it would be 63%.
  EXPECT_LE(values.front(), 34) << r.out;
  EXPECT_EQ(values.back(), 100);
}

// Under a file-size limit the write fails and is reported as a local-file failure
// with the percentage really written, instead of SIGXFSZ killing the tool silently.
TEST(LumetraDlProgressTest, FileSizeLimitIsAReportedLocalFailureAndTheNextRunResumes) {
  TempDir dir;
  const std::string content = test_bytes(3 << 20, 84);
  HostileServer server([&](const RawRequest& r) { return honest(content, r); });
  const std::vector<std::string> argv = {kTool, "--download", server.url("/big.bin"), "--destination",
                                         (dir / "dl").string(), "--md5sum", md5_hex(content)};
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 2 << 20;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  ChildProcess limited(argv);  // inherits the limit
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &old), 0);
  auto first = limited.wait();
  EXPECT_EQ(first.status, 1) << "killed by a signal?" << first.out << first.err;
  EXPECT_THAT(outcome_lines(first.out), ::testing::ElementsAre(StartsWith("DOWNLOAD_FAILED: 6002 ")));
  ASSERT_FALSE(percentages(first.out).empty());
  EXPECT_EQ(percentages(first.out).back(), 66) << first.out;
  EXPECT_EQ(fs::file_size(dir / "dl" / "big.bin"), 2u << 20);

  auto next = testing::run_child(argv);
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(read_file(dir / "dl" / "big.bin"), content);
}

// A body trickling at a few bytes a second fails as a stall (repeatable 4002)
// within the window, here set to one second.
TEST(LumetraDlProgressTest, DeadSlowBodyIsARepeatableStall) {
  TempDir dir;
  HostileServer server([](const RawRequest&) {
    RawReply reply{raw_answer(200, std::string(5000, 'x'))};
    reply.trickle_after = reply.bytes.size() - 5000;
    reply.trickle_every = std::chrono::milliseconds(50);
    return reply;
  });
  auto r = testing::run_child({kTool, "--download", server.url("/slow.bin"), "--destination", (dir / "dl").string(),
                               "--md5sum", std::string(32, 'a')},
                              {{"LUMETRA_DL_STALL_SECONDS", "1"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, HasSubstr("DOWNLOAD_FAILED: 4002 ")) << r.out << r.err;
}

// Answers kept in memory are bounded: a query beyond 32 MiB fails clearly.
TEST(LumetraDlProgressTest, OversizedQueryAnswerFailsInsteadOfTakingTheMemory) {
  const std::string body(40u << 20, 'q');
  HostileServer server([&](const RawRequest& r) {
    if (r.line.find("/told") != std::string::npos) return RawReply{raw_answer(200, body)};
    return RawReply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body};  // length not told
  });
  for (const char* path : {"/told", "/untold"}) {
    auto r = testing::run_child({kTool, "--query", server.url(path)});
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_THAT(r.out, StartsWith("DOWNLOAD_FAILED: 6005 ")) << path;
    EXPECT_LT(r.out.size(), 1000u);
  }
}

// The hostile server as an HTTP proxy: a login it rejects (407, or a 401 it makes
// itself) is 6004 with "Authentication"; a 401 it passes on from the origin
// (with Via) is the origin's status.
TEST(LumetraDlProxyLoginTest, RejectedLoginHasACodeOfItsOwn) {
  struct Case {
    std::string answer;
    const char* line_start;
  };
  const Case cases[] = {
      {raw_answer(407, "", {"Proxy-Authenticate: Basic realm=\"p\""}), "DOWNLOAD_FAILED: 6004 Authentication"},
      {raw_answer(401, "", {"WWW-Authenticate: Basic realm=\"p\""}), "DOWNLOAD_FAILED: 6004 Authentication"},
      {raw_answer(401, "", {"WWW-Authenticate: Basic realm=\"o\"", "Via: 1.1 proxy"}), "DOWNLOAD_FAILED: 401 server"},
  };
  for (const auto& c : cases) {
    HostileServer proxy([&](const RawRequest&) { return RawReply{c.answer}; });
    auto r = testing::run_child({kTool, "--query", "http://origin.invalid/test", "--proxyhost",
                                 "http://127.0.0.1:" + std::to_string(proxy.port()), "--proxyuser", "u",
                                 "--proxypass", "Pw-secret"});
    EXPECT_EQ(r.status, 1);
    EXPECT_THAT(r.out, StartsWith(c.line_start)) << c.answer;
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("Pw-secret")));
  }
}

// Links planted by another local user, and download directories that are not the
// user's own, are refused (6002) without writing anywhere.
TEST(LumetraDlLocalAttackTest, PlantedLinksAndForeignDirectoriesAreRefused) {
  TempDir dir;
  HostileServer server([](const RawRequest& r) { return honest(kContent, r); });
  auto download = [&](const fs::path& dest) {
    return testing::run_child({kTool, "--download", server.url("/f.bin"), "--destination", dest.string(), "--md5sum",
                               md5_hex(kContent)});
  };
  const auto victim = dir.write("victim.txt", "precious");

  fs::create_directories(dir / "a");
  fs::create_symlink(victim, dir / "a" / "f.bin");  // appended to, before
  fs::create_directories(dir / "b");
  fs::create_symlink(dir / "created-by-link", dir / "b" / "f.bin");  // dangling: created, before
  fs::create_directories(dir / "real");
  fs::create_directory_symlink(dir / "real", dir / "c");  // the directory is a link
  for (const auto& dest : {dir / "a", dir / "b", dir / "c"}) {
    auto r = download(dest);
    EXPECT_EQ(r.status, 1) << dest;
    EXPECT_THAT(r.out, StartsWith("DOWNLOAD_FAILED: 6002 ")) << dest << r.out;
  }
  EXPECT_EQ(read_file(victim), "precious");
  EXPECT_FALSE(fs::exists(dir / "created-by-link"));
  EXPECT_FALSE(fs::exists(dir / "real" / "f.bin"));

  // A fresh download directory is this user's alone.
  auto fresh = download(dir / "new" / "dl");
  EXPECT_EQ(fresh.status, 0) << fresh.err;
  struct stat st {};
  ASSERT_EQ(::stat((dir / "new" / "dl").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);

  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    fs::create_directories(dir / "foreign");
    ASSERT_EQ(::chown((dir / "foreign").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    auto r = download(dir / "foreign");
    EXPECT_THAT(r.out, StartsWith("DOWNLOAD_FAILED: 6002 "));
    EXPECT_THAT(r.out, HasSubstr("another user"));
    EXPECT_FALSE(fs::exists(dir / "foreign" / "f.bin"));
  }
}

// A digest that is not one is a usage error before any transfer; blanks at the
// ends and upper case are a digest like any other.
TEST(LumetraDlLocalAttackTest, MalformedDigestIsAUsageErrorBeforeAnyTransfer) {
  TempDir dir;
  HostileServer server([](const RawRequest& r) { return honest(kContent, r); });
  dir.write("dl/f.bin", kContent);
  for (const std::string& md5 : {std::string(), std::string("  "), std::string(31, 'a'), std::string(33, 'a'),
                                std::string(32, 'g'), md5_hex(kContent) + "x"}) {
    auto r = testing::run_child({kTool, "--download", server.url("/f.bin"), "--destination", (dir / "dl").string(),
                                 "--md5sum", md5});
    EXPECT_EQ(r.status, 2) << "'" << md5 << "'";
    EXPECT_THAT(r.err, HasSubstr("--md5sum")) << md5;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(read_file(dir / "dl" / "f.bin"), kContent);

  std::string upper = md5_hex(kContent);
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  auto r = testing::run_child({kTool, "--download", server.url("/f.bin"), "--destination", (dir / "dl").string(),
                               "--md5sum", " " + upper + " "});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(outcome_lines(r.out).back(), "CHECKSUM_COMPLETE");
}

}  // namespace
}  // namespace velmor
