/*
 * Checks how an installation report is built and sent. report_record_json turns the options and
 * times into one line of JSON, and send_report passes through permission, connection test, address
 * lookup, data file, post and clean-up, in that order. FakeSender replaces the outside world: it
 * returns scripted answers and records calls, so a test can show how far a report got.
 */
#include "engine/report/statistics_report.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using velmor::testing::read_file;
using velmor::testing::TempDir;

// Sets just the product, the value that ends up in the record's components list.
InstallSelectionEntry entry(const std::string& key) {
  InstallSelectionEntry e;
  e.product = key;
  return e;
}

// The rows fix the precedence of the flags. The dvd and download-only rows also turn local_install
// off, so they prove that both flags outrank the network flow. The last row changes nothing and
// shows what default options give.
TEST(ReportRecord, OneLineWithTheInstallFlowOfTheRun) {
  const struct {
    const char* name;
    std::function<void(Options&)> set;
    std::string flow;
  } cases[] = {
      {"dvd wins even for a network run", [](Options& o) { o.dvd = true; o.local_install = false; }, "dvd"},
      {"network install", [](Options& o) { o.local_install = false; }, "download_install"},
      {"download only", [](Options& o) { o.local_install = false; o.download_only = true; }, "download_only"},
      {"standalone", [](Options& o) { o.standalone = true; }, "standalone"},
      {"local", [](Options&) {}, "local"},
  };
  for (const auto& c : cases) {
    // Fresh options for each row, so flags set by one row cannot leak into the next.
    Options o;
    c.set(o);
    // Without times, both fields are the number 0; with times they become strings, as the next
    // test shows.
    EXPECT_EQ(report_record_json(o, std::nullopt),
              "{\"install_type\": \"full\", \"install_mode\": \"commandline\", \"install_flow\": \"" + c.flow +
                  "\", \"proxy_type\": null, \"download_time\": 0, \"install_time\": 0, \"components\": []}")
        << c.name;
  }
}

TEST(ReportRecord, SuccessTimesAreStringsProxyTypeOnlyWithAHostAndNonAsciiIsEscaped) {
  Options o;
  o.gui = true;
  o.is_service_pack = "sp1";
  o.proxy_type_ntlm = true;  // no proxy host: the type stays null
  o.proxytype = "ntlm";
  o.install_dict = {entry("lumetra"), entry("d\xc3\xa9vices")};
  EXPECT_EQ(report_record_json(o, ReportTimes{95, 1200}),
            "{\"install_type\": \"patch\", \"install_mode\": \"gui\", \"install_flow\": \"local\", "
            "\"proxy_type\": null, \"download_time\": \"95\", \"install_time\": \"1200\", "
            "\"components\": [\"lumetra\", \"d\\u00e9vices\"]}");
  // Same options as before, now with a host, so the host alone makes the type appear.
  o.proxyhost = "proxy:8080";
  EXPECT_THAT(report_record_json(o, std::nullopt), ::testing::HasSubstr("\"proxy_type\": \"ntlm\""));

  // A key that is not UTF-8 cannot be encoded: the record says why instead.
  o.install_dict = {entry("bad\xff")};
  // The encoding exception does not escape to the caller; its message becomes the record.
  EXPECT_THAT(report_record_json(o, std::nullopt), ::testing::StartsWith("{\"error\": \"[json.exception"));
}

// A space becomes %20, not a plus sign, and a literal plus becomes %2B, so the two stay distinct.
// The percent sign is escaped as well, otherwise it could be read as the start of an escape.
TEST(ReportRecord, QueryValueEscapingKeepsEveryCharacterOfTheReason) {
  EXPECT_EQ(escape_query_value("Error: a&b=c #1+2/x%"), "Error%3A%20a%26b%3Dc%20%231%2B2%2Fx%25");
  EXPECT_EQ(escape_query_value("safe-._~AZaz09"), "safe-._~AZaz09");
}

// A sender that records what the report did and answers as scripted.
struct FakeSender : ReportSender {
  // Must stay above data_path, whose initialiser uses it: members are initialised in declaration
  // order.
  TempDir dir;
  std::pair<bool, std::string> connection{true, "pong"};
  // Accepted for a success report; a failure report needs its own text, so tests of that kind
  // replace this.
  platform::CapturedRun answer{true, 0, "report_success_ok", "", ""};
  std::string data_path = (dir / "velmor_inst_42.dat").string();
  int connection_tests = 0;
  std::vector<std::string> posted_urls;
  std::vector<std::optional<std::string>> posted_files;
  std::vector<std::string> bodies;
  std::vector<std::string> logged;

  std::pair<bool, std::string> check_connection() override {
    ++connection_tests;
    return connection;
  }
  // Begins with the slash and question mark, so it can be appended straight to an address, and
  // later parameters join with an ampersand.
  std::string get_url_supplement(const Parser&) override { return "/?build=177&platform=linux&site=ex"; }
  std::string report_data_path() override { return data_path; }
  platform::CapturedRun post_report(ReportKind, const std::string& url,
                                    const std::optional<std::string>& postfile) override {
    posted_urls.push_back(url);
    posted_files.push_back(postfile);
    // The body has to be read during the post, because send_report deletes the file before it
    // returns.
    bodies.push_back(postfile ? read_file(*postfile) : "");
    return answer;
  }
  // The prefix lets a test tell debug messages from info messages.
  void debug(const std::string& msg) override { logged.push_back("DEBUG " + msg); }
  void info(const std::string& msg) override { logged.push_back(msg); }
};

// Built once on first use and shared by the tests. It has no uninstall address, which the
// uninstall case below relies on.
const Parser& catalogue() {
  static const Parser parser(
      "<c><release build='177'/><success_url>http://s/success</success_url>"
      "<failure_url>http://s/failure</failure_url></c>");
  return parser;
}

// Default options do not allow feedback. Skipping the report counts as success, and the empty
// directory shows that no data file was left behind.
TEST(SendReport, NothingIsTestedWrittenOrPostedWhenReportingIsNotAllowed) {
  FakeSender sender;
  Options o;
  const ReportResult r = send_report(sender, o, &catalogue(), ReportKind::success, {}, ReportTimes{1, 2});
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.text, "Installation report was disabled. Skip this process.");
  EXPECT_EQ(sender.connection_tests, 0);
  EXPECT_TRUE(sender.posted_urls.empty());
  EXPECT_TRUE(fs::is_empty(sender.dir.path()));
}

// The uninstall message leaves out the reason for the failed connection, while the other two kinds
// put it in brackets. The unconnected uninstall row also has no address, yet reports the
// connection, so that test comes first.
TEST(SendReport, ConnectionFailuresAndMissingAddressesEndTheReportBeforeAnyPost) {
  const struct {
    ReportKind kind;
    bool connected;
    std::string text;
  } cases[] = {
      {ReportKind::success, false, "There was an error connecting to the Internet: (no route)"},
      {ReportKind::failure, false, "There was an error connecting to the Internet: (no route)"},
      {ReportKind::uninstall, false, "There was an error connecting to the Internet."},
      {ReportKind::uninstall, true, "Uninstall URL is None"},
  };
  for (const auto& c : cases) {
    FakeSender sender;
    sender.connection = {c.connected, "no route"};
    Options o;
    o.allow_feedback = true;
    const ReportResult r = send_report(sender, o, &catalogue(), c.kind);
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.text, c.text);
    EXPECT_TRUE(sender.posted_urls.empty());
  }
  FakeSender sender;
  Options o;
  o.allow_feedback = true;
  // A null catalogue is allowed and reads as a missing address. The connection works here, so the
  // run gets as far as the lookup.
  EXPECT_EQ(send_report(sender, o, nullptr, ReportKind::success).text, "Success URL is None");
  EXPECT_EQ(send_report(sender, o, nullptr, ReportKind::failure).text, "Failure URL is None");
}

TEST(SendReport, PostsTheRecordAndRemovesItsDataFileAfterwards) {
  FakeSender sender;
  Options o;
  o.allow_feedback = true;
  o.install_dict = {entry("lumetra")};
  const ReportResult r = send_report(sender, o, &catalogue(), ReportKind::success, {}, ReportTimes{95, 1200});
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.text, "report_success_ok");
  ASSERT_EQ(sender.posted_urls.size(), 1u);
  EXPECT_EQ(sender.posted_urls[0], "http://s/success/?build=177&platform=linux&site=ex");
  // Together with the body check and the final existence check, this shows the file's whole life:
  // written, handed to the post, then removed.
  EXPECT_EQ(sender.posted_files[0], sender.data_path);
  EXPECT_THAT(sender.bodies[0], ::testing::HasSubstr("\"download_time\": \"95\", \"install_time\": \"1200\""));
  EXPECT_FALSE(fs::exists(sender.data_path));
  EXPECT_THAT(sender.logged, ::testing::Contains("DEBUG POSTing to http://s/success/?build=177&platform=linux&site=ex"));
}

// The first answer differs from the accepted text by one trailing newline and is refused, and the
// result then carries the other output text instead.
TEST(SendReport, OnlyTheExactAcceptanceAnswerCounts) {
  FakeSender sender;
  sender.answer = {true, 0, "report_failure_ok\n", "server said no", ""};
  Options o;
  o.allow_feedback = true;
  ReportResult r = send_report(sender, o, &catalogue(), ReportKind::failure, "Error: disk full & more");
  EXPECT_FALSE(r.success);
  EXPECT_EQ(r.text, "server said no");
  // The ampersand inside the reason becomes %26; left raw, it would end the parameter and cut the
  // reason short.
  EXPECT_EQ(sender.posted_urls[0],
            "http://s/failure/?build=177&platform=linux&site=ex&reason=Error%3A%20disk%20full%20%26%20more");
  // A failure report carries both times as the number 0.
  EXPECT_THAT(sender.bodies[0], ::testing::HasSubstr("\"download_time\": 0, \"install_time\": 0"));

  sender.answer = {true, 0, "report_failure_ok", "", ""};
  r = send_report(sender, o, &catalogue(), ReportKind::failure, "Error: x");
  EXPECT_TRUE(r.success);
  EXPECT_EQ(r.text, "report_failure_ok");
}

// Sends a report after something was put at the data file's path: the report goes
// without a body, and the entry is neither written through nor removed.
void expect_sent_without_its_data_file(FakeSender& sender) {
  Options o;
  o.allow_feedback = true;
  const ReportResult r = send_report(sender, o, &catalogue(), ReportKind::success, {}, ReportTimes{});
  EXPECT_TRUE(r.success);
  // Guards the index below. A fatal assertion leaves this helper only, so the calling test still
  // runs its own last check.
  ASSERT_EQ(sender.posted_files.size(), 1u);
  EXPECT_EQ(sender.posted_files[0], std::nullopt) << "the report goes without a body";
  // Looks at the entry itself. A plain exists call would follow the link in the last test and
  // report false, as its target is missing.
  EXPECT_TRUE(fs::exists(fs::symlink_status(sender.data_path))) << "not ours to delete";
  EXPECT_THAT(sender.logged,
              ::testing::Contains(::testing::StartsWith("The installation report is sent without its data: ")));
}

TEST(SendReport, AFileAlreadyAtTheDataFilePathIsNotOverwritten) {
  FakeSender sender;
  std::ofstream(sender.data_path) << "someone else's";
  expect_sent_without_its_data_file(sender);
  EXPECT_EQ(read_file(sender.data_path), "someone else's");
}

// The target is never created, so the link dangles. Opening the path for writing through the link
// would create the target, which the last check would catch.
TEST(SendReport, ALinkAtTheDataFilePathIsNotFollowed) {
  FakeSender sender;
  const fs::path victim = sender.dir / "victim";
  fs::create_symlink(victim, sender.data_path);
  expect_sent_without_its_data_file(sender);
  EXPECT_FALSE(fs::exists(victim));
}

}  // namespace
}  // namespace velmor
