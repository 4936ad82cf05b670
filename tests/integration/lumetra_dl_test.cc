// Runs the built downloader tool as a child process against a loopback server and
// real proxies, and checks its output lines, files and exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "engine/transfer/md5_digest.h"
#include "integration/child_process.h"
#include "integration/test_http_server.h"
#include "integration/test_proxy.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::ChildProcess;
using testing::ChildResult;
using testing::FileFaults;
using testing::read_file;
using testing::TempDir;
using testing::TestHttpServer;
using testing::TestProxy;
using testing::test_bytes;

// Each test hands an argument vector to the tool, lets it run as a child process and judges it
// from outside: exit status, standard output, standard error, the file left on disk and the
// requests the loopback server recorded. The statuses expected are 0 for success, 1 for an
// operation that failed and 2 for an unusable command line. Tests of one transfer share a fixture
// with a temporary directory and a server, and a second run inside one test finds what the first
// left there. The proxy tests start a proxy of their own and are skipped when it cannot be
// started.
const std::string kTool = std::string(VELMOR_BIN_DIR) + "/lumetra_dl";

// Returns only when the tool has ended. A test that must act while the tool is running builds the
// ChildProcess itself and calls wait() later.
ChildResult run_tool(const std::vector<std::string>& argv) { return ChildProcess(argv).wait(); }

// Empty text gives an empty vector, so callers that use back() or an index need output to be
// there. A last line without a newline counts like any other, so this cannot show whether the
// newline was written.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Every line of a download's output is one of the tool's status words, and the
// percentages rise to 100 before DOWNLOAD_COMPLETE. Returns the lines after the
// percentages.
std::vector<std::string> check_download_lines(const std::string& out) {
  const std::string prefix = "DOWNLOAD_PERCENTAGE:";
  std::vector<std::string> rest;
  // -1 stands for "no percentage seen", so a DOWNLOAD_COMPLETE with no percentage before it fails
  // the comparison with 100 below.
  int last = -1;
  for (const auto& line : lines_of(out)) {
    // rfind with position 0 matches only at the start of the line. CHECKSUM_PERCENTAGE lines do
    // not match and end up in the returned lines, which is why callers list them.
    const std::string number = line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : "";
    // At most three digits get through, so stoi cannot throw. A malformed line such as
    // "DOWNLOAD_PERCENTAGE:4x" goes to the returned lines instead, where the caller's comparison
    // fails on it.
    if (!number.empty() && number.size() <= 3 && number.find_first_not_of("0123456789") == std::string::npos) {
      // Once an outcome line has been collected, no percentage may follow. The message reads
      // rest.back() only on failure, when rest is known not to be empty.
      EXPECT_TRUE(rest.empty()) << "percentage after " << rest.back();
      int value = std::stoi(number);
      EXPECT_GE(value, 0);
      EXPECT_LE(value, 100);
      last = value;
    } else {
      rest.push_back(line);
    }
  }
  // Only a completed download must have reached 100. A failed one may stop at any percentage or
  // print none.
  if (!rest.empty() && rest.front() == "DOWNLOAD_COMPLETE") {
    EXPECT_EQ(last, 100) << out;
  }
  return rest;
}

class LumetraDlTest : public ::testing::Test {
 protected:
  // The tool names the file after the last part of the URL path, so "/12.1/linux/setup.bin"
  // becomes dl/setup.bin. The directory is not created here: a test that wants an earlier file
  // writes it under dl/ first, and a repeated call works on what the previous one left.
  ChildResult download(const std::string& path, const std::string& md5) {
    return run_tool({kTool, "--download", server.url(path), "--destination", (dir / "dl").string(), "--md5sum", md5});
  }
  TempDir dir;
  TestHttpServer server;
};

TEST_F(LumetraDlTest, QueryWritesTheBodyExactlyAsItCame) {
  server.add_answer("/velmor_installer_linux.xml", 200, "<catalogue>\n</catalogue>");
  auto r = run_tool({kTool, "--query", server.url("/velmor_installer_linux.xml")});
  EXPECT_EQ(r.status, 0) << r.err;
  // The body has no newline at its end, so one added by the tool would fail this comparison.
  EXPECT_EQ(r.out, "<catalogue>\n</catalogue>");
}

TEST_F(LumetraDlTest, QueryFailuresGiveACodeAndAReason) {
  std::string closed_url;
  {
    // The server lives only to the end of this block. Its URL then points to a port where nobody
    // listens, which gives the refused connection expected below. The fixture's server is already
    // running, so the two cannot share a port.
    TestHttpServer gone;
    closed_url = gone.url("/test");
  }
  // The redirect is to be reported, not followed: the expected line carries the 302 itself.
  server.add_answer("/moved", 302, "moved", {{"Location", "/elsewhere"}});
  server.add_answer("/broken", 500, "oops");
  struct Case {
    std::string url;
    std::string line_start;
  };
  const Case cases[] = {
      {server.url("/absent"), "DOWNLOAD_FAILED: 404 "},
      {server.url("/moved"), "DOWNLOAD_FAILED: 302 "},
      {server.url("/broken"), "DOWNLOAD_FAILED: 500 "},
      {closed_url, "DOWNLOAD_FAILED: 4001 "},  // refused: may succeed when repeated
      {"ftp://127.0.0.1/x", "DOWNLOAD_FAILED: 6003 "},
  };
  for (const auto& c : cases) {
    auto r = run_tool({kTool, "--query", c.url});
    EXPECT_EQ(r.status, 1) << c.url;
    ASSERT_EQ(lines_of(r.out).size(), 1u) << r.out;
    EXPECT_THAT(r.out, StartsWith(c.line_start)) << c.url;
    // The word "Authentication" marks a rejected proxy login, so no other failure may contain it.
    EXPECT_THAT(r.out, Not(HasSubstr("Authentication")));
    EXPECT_FALSE(r.err.empty()) << c.url;
  }
}

TEST_F(LumetraDlTest, DownloadVerifiesTheFileAndReportsEachStep) {
  // 2097155 bytes, three more than 2 MiB, so a transfer in blocks of a power of two ends with a
  // short block.
  const auto content = test_bytes(2 * 1024 * 1024 + 3, 21);
  server.add_file("/12.1/linux/setup.bin", content);
  auto r = download("/12.1/linux/setup.bin", md5_hex(content));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(check_download_lines(r.out), ElementsAre("DOWNLOAD_COMPLETE", "CHECKSUM_PERCENTAGE:100", "CHECKSUM_COMPLETE"));
  EXPECT_EQ(read_file(dir / "dl" / "setup.bin"), content);
}

TEST_F(LumetraDlTest, PartialFileInTheDestinationIsResumed) {
  const auto content = test_bytes(1024 * 1024, 22);
  server.add_file("/f.bin", content);
  // A true prefix of the content: the digest can match only if the rest is appended exactly at
  // byte 300000.
  dir.write("dl/f.bin", content.substr(0, 300000));
  auto r = download("/f.bin", md5_hex(content));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(check_download_lines(r.out), ElementsAre("DOWNLOAD_COMPLETE", "CHECKSUM_PERCENTAGE:100", "CHECKSUM_COMPLETE"));
  EXPECT_EQ(read_file(dir / "dl" / "f.bin"), content);
  auto seen = server.requests_for("/f.bin");
  // A single request means that the tool neither probed the server first nor started over.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].range, "bytes=300000-");
  // 1048576 - 300000 = 748576 bytes: only the missing part was transferred.
  EXPECT_EQ(seen[0].body_bytes_sent, content.size() - 300000);
}

TEST_F(LumetraDlTest, CompleteFileIsVerifiedWithoutTransfer) {
  const auto content = test_bytes(400000, 23);
  server.add_file("/done.bin", content);
  dir.write("dl/done.bin", content);
  auto r = download("/done.bin", md5_hex(content));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(check_download_lines(r.out), ElementsAre("DOWNLOAD_COMPLETE", "CHECKSUM_PERCENTAGE:100", "CHECKSUM_COMPLETE"));
  // With all 400000 bytes on disk there is nothing left to send. The tool takes the 416 as a
  // finished download and still verifies the checksum.
  EXPECT_EQ(server.requests_for("/done.bin")[0].status, 416);
  EXPECT_EQ(server.requests_for("/done.bin")[0].body_bytes_sent, 0u);
}

TEST_F(LumetraDlTest, WrongDigestIsReportedAndTheFileRemovedForAFreshAttempt) {
  const auto content = test_bytes(100000, 24);
  server.add_file("/bad.bin", content);
  // Thirty-two zeros are a well-formed digest, so the tool accepts the command line and the
  // mismatch shows only after the transfer.
  auto r = download("/bad.bin", std::string(32, '0'));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(check_download_lines(r.out), ElementsAre("DOWNLOAD_COMPLETE", "CHECKSUM_PERCENTAGE:100", "DOWNLOAD_CORRUPTED"));
  EXPECT_THAT(r.err, HasSubstr(md5_hex(content)));
  // If the file stayed, its full length would make the next run skip the transfer, as in the test
  // above, and fail on the same bytes again.
  EXPECT_FALSE(std::filesystem::exists(dir / "dl" / "bad.bin"));
}

TEST_F(LumetraDlTest, DroppedConnectionIsRepeatableAndTheRepeatResumes) {
  const auto content = test_bytes(900000, 25);
  FileFaults faults;
  faults.drop_at = 450000;
  server.add_file("/drop.bin", content, faults);
  auto first = download("/drop.bin", md5_hex(content));
  EXPECT_EQ(first.status, 1);
  auto rest = check_download_lines(first.out);
  // One line only: after a failed transfer no checksum step may be reported.
  ASSERT_EQ(rest.size(), 1u) << first.out;
  EXPECT_THAT(rest[0], StartsWith("DOWNLOAD_FAILED: 4003 "));
  EXPECT_EQ(std::filesystem::file_size(dir / "dl" / "drop.bin"), 450000u);

  auto second = download("/drop.bin", md5_hex(content));
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_THAT(check_download_lines(second.out), ElementsAre("DOWNLOAD_COMPLETE", "CHECKSUM_PERCENTAGE:100", "CHECKSUM_COMPLETE"));
  EXPECT_EQ(read_file(dir / "dl" / "drop.bin"), content);
  EXPECT_EQ(server.requests_for("/drop.bin")[1].range, "bytes=450000-");
}

TEST_F(LumetraDlTest, ServerErrorDuringDownloadLeavesThePartialFile) {
  FileFaults faults;
  faults.fail_status = 503;
  faults.fail_count = 1;
  server.add_file("/busy.bin", "0123456789", faults);
  dir.write("dl/busy.bin", "01234");
  auto r = download("/busy.bin", md5_hex("0123456789"));
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, StartsWith("DOWNLOAD_FAILED: 503 "));
  // The body of the 503 answer must neither replace nor extend the five bytes, so that a later run
  // can resume from them.
  EXPECT_EQ(read_file(dir / "dl" / "busy.bin"), "01234");
}

TEST_F(LumetraDlTest, UrlThatNamesNoFileInsideTheDestinationIsRefused) {
  server.add_answer("/..", 200, "escape");
  // In order: no name at all, ".." percent-encoded, the same in upper case with a slash after it,
  // encoded backslashes as separators, and an encoded NUL, which would cut a C string short. The
  // checks must therefore look at the decoded name.
  for (const std::string path : {"/", "/dl/%2e%2e", "/dl/%2E%2E/", "/dl/..%5C..%5Cx", "/dl/%00x"}) {
    auto r = download(path, std::string(32, '0'));
    EXPECT_EQ(r.status, 1) << path;
    EXPECT_THAT(r.out, StartsWith("DOWNLOAD_FAILED: 6003 ")) << path;
  }
  // The refusal comes before any request, and the next check shows that not even the dl directory
  // was created.
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 0) << "something was written";
}

TEST_F(LumetraDlTest, PostSendsTheFileAndPrintsTheAnswerAsItCame) {
  server.add_post_target("/report", 200, "report_success_ok");
  auto data = dir.write("velmor_inst_1.dat", R"({"install_type": "full", "components": ["lumetra"]})");
  auto r = run_tool({kTool, "--post", server.url("/report"), "--postfile", data.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "report_success_ok");
  auto seen = server.requests_for("/report");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].body, read_file(data));
}

TEST_F(LumetraDlTest, FailureReportReasonReachesTheServerWhole) {
  server.add_post_target("/failure", 200, "report_failure_ok");
  // Every awkward kind of character at once: sent unescaped, '#' would begin a fragment and lose
  // the rest, and "% " is not a valid escape. The URL is passed raw, so the encoding is the tool's
  // work, and the server must decode it back to the same text.
  const std::string reason = "Error: could not write C:\\Velmor\\x\n\"quoted\" 100% #2";
  auto r = run_tool({kTool, "--post", server.url("/failure") + "?build=7&reason=" + reason});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "report_failure_ok");
  auto seen = server.requests_for("/failure");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].params["reason"], reason);
  EXPECT_EQ(seen[0].params["build"], "7");
}

TEST_F(LumetraDlTest, RejectedPostGivesTheReasonOnStandardError) {
  // The body is the text of a success, but the status is 500. The status decides, and the body
  // must not reach standard output, where a caller could take it for success.
  server.add_post_target("/report", 500, "report_success_ok");
  auto r = run_tool({kTool, "--post", server.url("/report")});
  EXPECT_EQ(r.status, 1);
  EXPECT_THAT(r.out, IsEmpty());
  EXPECT_THAT(r.err, HasSubstr("500"));
  // An unreadable post file is a failure of the operation, status 1, not a usage error, and the
  // message names the file.
  auto missing = run_tool({kTool, "--post", server.url("/report"), "--postfile", (dir / "none.dat").string()});
  EXPECT_EQ(missing.status, 1);
  EXPECT_THAT(missing.err, HasSubstr("none.dat"));
}

TEST_F(LumetraDlTest, UnusableCommandLinesAndHelp) {
  // In order: no action, two actions, a download without destination and digest, a digest with a
  // query, proxy credentials without a proxy, a proxy scheme that is not accepted, an unknown
  // option and a stray argument.
  const std::vector<std::vector<std::string>> bad = {
      {kTool},
      {kTool, "--query", "http://a/", "--post", "http://b/"},
      {kTool, "--download", "http://a/f"},
      {kTool, "--query", "http://a/", "--md5sum", "00"},
      {kTool, "--query", "http://a/", "--proxyuser", "u", "--proxypass", "p"},
      {kTool, "--query", "http://a/", "--proxyhost", "socks5://p:1"},
      {kTool, "--query", "http://a/", "--frobnicate=topsecret"},
      {kTool, "--query", "http://a/", "extra"},
  };
  for (const auto& argv : bad) {
    auto r = run_tool(argv);
    EXPECT_EQ(r.status, 2) << argv.size();
    EXPECT_FALSE(r.err.empty());
    // The value given to an unknown option may be a secret, for example after a mistyped name, so
    // the error message must not repeat it.
    EXPECT_THAT(r.err, Not(HasSubstr("topsecret")));
  }
  auto help = run_tool({kTool, "--help"});
  EXPECT_EQ(help.status, 0);
  for (const char* documented :
       {"DOWNLOAD_FAILED", "4001", "4002", "4003", "4005", "6004", "6009", "Authentication", "DOWNLOAD_ABORT"})
    EXPECT_THAT(help.out, HasSubstr(documented));
}

// The proxy password must not stay readable in the process list while the tool
// runs, and a stop signal ends the transfer with DOWNLOAD_ABORT.
TEST_F(LumetraDlTest, PasswordLeavesTheProcessListAndSignalsAbort) {
  std::string skip;
  auto proxy = TestProxy::start(TestProxy::Kind::tinyproxy_basic, "velmor", "Pw-visible-nowhere", skip);
  if (!proxy) GTEST_SKIP() << skip;
  FileFaults faults;
  faults.stall_at = 1000;  // keeps the tool waiting until it is stopped
  server.add_file("/slow.bin", test_bytes(100000, 26), faults);
  // Started without waiting, since the process list has to be read and the signal sent while the
  // transfer hangs.
  ChildProcess tool({kTool, "--download", server.url("/slow.bin"), "--destination", (dir / "dl").string(), "--md5sum",
                     std::string(32, '0'), "--proxyhost", "http://" + proxy->host_and_port(), "--proxyuser", "velmor", "--proxypass",
                     "Pw-visible-nowhere"});
  // Wait (hang guard only) until the request has come through the proxy.
  for (int i = 0; i < 3000 && server.requests_for("/slow.bin").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop gives up after 3000 waits of 10 ms, about 30 seconds. A request that has passed the
  // proxy also shows that the tool has already taken in the password, so the command line can be
  // examined now.
  ASSERT_FALSE(server.requests_for("/slow.bin").empty()) << "the tool's request never arrived";

  const std::string cmdline = read_file("/proc/" + std::to_string(tool.pid()) + "/cmdline");
  // Shows that the command line was really read from a live process. Without this, an empty text
  // would satisfy the password check below.
  EXPECT_THAT(cmdline, HasSubstr("--proxyuser"));
  EXPECT_THAT(cmdline, Not(HasSubstr("Pw-visible-nowhere")));

  ::kill(tool.pid(), SIGTERM);
  auto r = tool.wait();
  // An ordinary exit status of 1 is expected: the tool must catch the signal and end by itself.
  EXPECT_EQ(r.status, 1);
  // Percentages may have been printed before the stop, so only the last line is fixed.
  EXPECT_THAT(lines_of(r.out).back(), StartsWith("DOWNLOAD_ABORT"));
  EXPECT_THAT(r.out + r.err, Not(HasSubstr("Pw-visible-nowhere")));
}

struct ToolProxyCase {
  // Becomes part of the test's name, so it must be unique and consist of letters, digits and
  // underscores.
  const char* name;
  TestProxy::Kind proxy;
  // Either "right", which the proxy accepts, or "wrong". The test derives the contradicting
  // password from it and searches the output for the word "wrong".
  const char* password;
  const char* line_start;  // empty: the query succeeds
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Without it, failures would print the case as raw bytes.
void PrintTo(const ToolProxyCase& c, std::ostream* os) { *os << c.name; }

const ToolProxyCase kToolProxyCases[] = {
    {"tinyproxy_right", TestProxy::Kind::tinyproxy_basic, "right", ""},
    // A rejected login has a code of its own that no consumer repeats.
    {"tinyproxy_wrong", TestProxy::Kind::tinyproxy_basic, "wrong", "DOWNLOAD_FAILED: 6004 Authentication"},
    {"squid_digest_right", TestProxy::Kind::squid_digest, "right", ""},
    {"squid_digest_wrong", TestProxy::Kind::squid_digest, "wrong", "DOWNLOAD_FAILED: 6004 Authentication"},
    {"squid_ntlm", TestProxy::Kind::squid_ntlm, "right", ""},
};

class LumetraDlProxyTest : public ::testing::TestWithParam<ToolProxyCase> {};

// The tool is not told the proxy's scheme; it negotiates the one the proxy offers.
TEST_P(LumetraDlProxyTest, QueryThroughTheProxy) {
  const auto& c = GetParam();
  std::string skip;
  auto proxy = TestProxy::start(c.proxy, "velmor", "right", skip);
  if (!proxy) GTEST_SKIP() << skip;
  TestHttpServer server;
  server.add_answer("/test", 200, "connected");
  const std::vector<std::string> query = {kTool, "--query", server.url("/test"), "--proxyhost",
                                         "http://" + proxy->host_and_port(), "--proxyuser", "velmor"};
  // The password as an argument (manual use), and in the environment as the
  // installer hands it over; an argument wins over the environment.
  std::vector<std::string> with_argument = query;
  with_argument.insert(with_argument.end(), {"--proxypass", c.password});
  testing::ChildSetup from_environment;
  from_environment.set["LUMETRA_DL_PROXYPASS"] = c.password;
  testing::ChildSetup contradicted;
  // The environment gets the opposite password, so wrong precedence flips the result either way: a
  // right argument would be rejected, a wrong one accepted.
  contradicted.set["LUMETRA_DL_PROXYPASS"] = std::string(c.password) == "right" ? "wrong" : "right";
  const struct {
    const char* way;
    std::vector<std::string> argv;
    testing::ChildSetup setup;
  } ways[] = {{"argument", with_argument, {}},
              {"environment", query, from_environment},
              {"argument over environment", with_argument, contradicted}};
  for (const auto& way : ways) {
    // The three ways share one server, so its requests are compared with the count before this
    // run, not with zero.
    const std::size_t requests_before = server.requests().size();
    auto r = ChildProcess(way.argv, way.setup).wait();
    if (std::string(c.line_start).empty()) {
      EXPECT_EQ(r.status, 0) << way.way << ": " << r.out << r.err;
      EXPECT_EQ(r.out, "connected") << way.way;
    } else {
      EXPECT_EQ(r.status, 1) << way.way;
      EXPECT_THAT(r.out, StartsWith(c.line_start)) << way.way;
      // A rejected login must end at the proxy: nothing may have reached the server behind it.
      EXPECT_EQ(server.requests().size(), requests_before) << way.way;
    }
    EXPECT_THAT(r.out + r.err, Not(HasSubstr("wrong"))) << way.way;
  }
}

INSTANTIATE_TEST_SUITE_P(Proxies, LumetraDlProxyTest, ::testing::ValuesIn(kToolProxyCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmor
