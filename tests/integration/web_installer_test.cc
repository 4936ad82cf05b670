// The web installer against a loopback server standing in for the maker's
// servers, over both transports: the libcurl downloader and the real built
// lumetra_dl.
#include "engine/web/web_installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "engine/cmdline/front_end_run.h"
#include "engine/transfer/md5_digest.h"
#include "engine/web/download_command.h"
#include "engine/web/start_download.h"
#include "integration/test_http_server.h"
#include "integration/test_proxy.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::read_file;
using testing::TempDir;
using testing::TestHttpServer;

// Runs connection checks, catalogue fetches, reports and downloads end to end, then compares the
// returned results with the requests the server recorded. Each test builds a bench, whose
// constructor writes release.xml and registers the answers, then makes an installer from it and
// may replace an answer to provoke a failure. The installer works on the bench's own options and
// terminal stream, so the bench must outlive it, and options changed after its creation still take
// effect. Downloads need the catalogue first, then a selection, then the commands built from both.
// Two derived benches add what the wizard's and the command line's download steps need.
enum class Transport { curl, tool };

// The result also becomes the suffix of the parameterised test names, where GoogleTest accepts
// only letters, digits and underscores and needs each name to be unique.
std::string transport_name(Transport t) { return t == Transport::curl ? "libcurl" : "lumetra_dl"; }

// The three contents differ in text and length (4005, 12 and 14 bytes), so a file stored under the
// wrong name fails the comparison of contents.
const std::string kSetup = std::string(4000, 'S') + "setup";
const std::string kHelp = "help archive";
const std::string kFamily = "family archive";

// An installer directory with the real tool and a release catalogue pointing at
// the loopback server, which serves the test URLs, the installer catalogue and
// the files, and records report posts.
struct WebBench {
  // Must stay ahead of exe_dir and temp_dir: their initialisers build paths from it, and members
  // are initialised in declaration order.
  TempDir dir;
  TestHttpServer server;
  Options options;
  std::ostringstream out;
  std::map<std::string, std::string> env;
  std::string exe_dir = (dir / "exe").string();
  std::string temp_dir = (dir / "dl").string();

  explicit WebBench(const std::string& site = "ex", bool test_urls = true) {
    fs::create_directories(exe_dir);
    fs::create_directories(dir / "tmp");
    fs::create_directories(temp_dir);
    // The link lets the tool be found in the installer's directory while running the build under
    // test. Creating it succeeds even when the tool has not been built, so that shows up later,
    // when a test starts the tool.
    fs::create_symlink(std::string(VELMOR_BIN_DIR) + "/lumetra_dl", exe_dir + "/lumetra_dl");
    std::string servers;
    if (test_urls) {
      servers = "<server type='external'><url type='test'>" + server.url("/ping.txt") +
                "</url></server><server type='internal'><url type='test'>" + server.url("/internal.txt") +
                "</url></server>";
    }
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before an installer reads it. The address ends in "/catalogue" without a slash, as the query
    // text brings its own: "/catalogue" plus "/?build=177&platform=linux&site=ex" asks for the
    // path "/catalogue/" registered below.
    std::ofstream(exe_dir + "/release.xml") << "<velmor_release><release patch_only='' site='" << site
                                            << "' build='177'/>" << servers << "<xml_url>"
                                            << server.url("/catalogue") << "</xml_url></velmor_release>";
    // The two answers differ so that a test can tell from the text alone which site's address was
    // fetched.
    server.add_answer("/ping.txt", 200, "pong");
    server.add_answer("/internal.txt", 200, "intra pong");
    server.add_answer("/catalogue/", 200, catalogue());
    server.add_file("/dl/lumetra/setup.run", kSetup);
    server.add_file("/dl/lumetra/help.lda", kHelp);
    server.add_file("/dl/devices/a.lda", kFamily);
    server.add_answer("/wt/lumetra", 200, "tracked");
    // Reaches the installer through the lookup in host(), which reads this map and not the
    // environment of the test process.
    env["TMP"] = (dir / "tmp").string();
    options.temp_dir = temp_dir;
  }

  // Builds the catalogue with this server's port in its addresses. With uninstall_url false the
  // element is left out altogether, which is how a test gets a catalogue that has no address for
  // uninstall reports.
  std::string catalogue(bool uninstall_url = true) const {
    auto file = [](const std::string& path, const std::string& name, const std::string& format,
                   const std::string& content) {
      // Size and digest are computed from the content given here, not from what the server holds.
      // A test that later replaces a served file therefore leaves the catalogue describing the old
      // one: "help archive" is listed with size 12 whatever is served under its path.
      return "<file><path>" + path + "</path><filename>" + name + "</filename><format>" + format +
             "</format><size>" + std::to_string(content.size()) + "</size><install_size>1</install_size><md5sum>" +
             md5_hex(content) + "</md5sum></file>";
    };
    return "<velmor_installer><release build='177'/><download_url>" + server.url("/dl") +
           "</download_url><success_url>" + server.url("/report/success") + "</success_url><failure_url>" +
           server.url("/report/failure") + "</failure_url>" +
           (uninstall_url ? "<uninstall_url>" + server.url("/report/uninstall") + "</uninstall_url>" : "") +
           "<product key='lumetra' build='177'><webtrends_url>" + server.url("/wt/lumetra") +
           "</webtrends_url><package><title>Lumetra</title>" + file("lumetra", "setup.run", "bypass_exe", kSetup) +
           file("lumetra", "help.lda", "lda", kHelp) + "</package></product>" +
           "<product key='devices' build='177'><webtrends_url>None</webtrends_url><package><title>Family A</title>" +
           file("devices", "a.lda", "lda", kFamily) + "</package></product></velmor_installer>";
  }

  // Each call returns a new host, but all of them write to the same stream and read the same map
  // through pointers into this bench. Output of an installer and of a front end made from separate
  // calls thus ends up in one text, in order.
  InstallerHost host() {
    InstallerHost h;
    h.exe_dir = exe_dir;
    h.terminal = &out;
    h.process_id = 4242;
    // Pauses requested through the context return at once, so they add no time to the tests.
    h.context.sleep = [](std::chrono::milliseconds) {};
    // A name missing from the map counts as unset, even if the machine running the tests has it
    // set.
    h.context.environment = [this](const std::string& name) -> std::optional<std::string> {
      auto it = env.find(name);
      return it == env.end() ? std::nullopt : std::optional(it->second);
    };
    return h;
  }

  // The command line always downloads with libcurl; the wizard uses the tool.
  std::unique_ptr<WebInstaller> make(Transport transport) {
    // The gui flag is what picks the transport. It is written to the shared options, so a second
    // call with another transport would also change what an installer made earlier sees.
    options.gui = transport == Transport::tool;
    return std::make_unique<WebInstaller>(options, host());
  }

  // Selects every package of the products named.
  void select(const Parser& doc, const std::vector<std::string>& keys) {
    // Starts from an empty selection, so a second call replaces the first one instead of adding to
    // it. The entries hold package nodes taken from doc, which is why the callers build their
    // commands from that same document.
    options.install_dict.clear();
    for (const auto& key : keys) {
      InstallSelectionEntry entry;
      entry.product = key;
      for (auto package : doc.get_element_node(doc.get_product_node(key), "package")) entry.packages.push_back(package);
      options.install_dict.push_back(entry);
    }
  }
};

class WebInstallerTransports : public ::testing::TestWithParam<Transport> {};

TEST_P(WebInstallerTransports, ConnectionTestFetchesTheTestUrlOfTheSite) {
  for (const auto& [site, answer, path] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"ex", "pong", "/ping.txt"}, {"in", "intra pong", "/internal.txt"}}) {
    WebBench b(site);
    auto web = b.make(GetParam());
    // The downloader object exists for libcurl only; its absence shows that the other runs really
    // go through the tool.
    EXPECT_EQ(web->downloader != nullptr, GetParam() == Transport::curl);
    const auto [ok, text] = web->check_connection();
    EXPECT_TRUE(ok) << text;
    EXPECT_EQ(text, answer);
    EXPECT_EQ(b.server.requests_for(path).size(), 1u) << site;
  }
}

TEST_P(WebInstallerTransports, ConnectionTestWithoutTestUrlOrServer) {
  {
    WebBench b("ex", false);
    auto web = b.make(GetParam());
    // Without server elements in release.xml the check fails with this text on both transports,
    // before there is an address to try.
    EXPECT_EQ(web->check_connection(), std::make_pair(false, std::string("Could not find test URL in release.xml")));
  }
  WebBench b;
  // Replaces the "pong" answer registered by the constructor; the address is now known, but the
  // server refuses. The two transports word this failure differently.
  b.server.add_answer("/ping.txt", 503, "down");
  auto web = b.make(GetParam());
  const auto [ok, text] = web->check_connection();
  EXPECT_FALSE(ok);
  if (GetParam() == Transport::tool) {
    EXPECT_EQ(text, "There was an error connecting to the Internet. Please verify your proxy information and "
                    "ensure your computer is connected to the Internet.");
    EXPECT_THAT(b.out.str(), HasSubstr(text + "\n"));  // logged
  } else {
    EXPECT_THAT(text, StartsWith("Cannot make a connection to Internet\n"));
  }
}

TEST_P(WebInstallerTransports, CatalogueIsFetchedOnceWithTheQueryText) {
  WebBench b;
  auto web = b.make(GetParam());
  const Parser& doc = web->get_install_xml();
  EXPECT_EQ(doc.get_product_list(), (std::vector<std::string>{"lumetra", "devices"}));
  web->parse_install_xml(std::nullopt);
  // Compares addresses, not contents: the explicit second parse must keep the document already
  // handed out, since callers hold references to it. The single request counted below confirms
  // that nothing was fetched again.
  EXPECT_EQ(&web->get_install_xml(), &doc);
  const auto requests = b.server.requests_for("/catalogue/");
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].params, (std::map<std::string, std::string>{{"build", "177"}, {"platform", "linux"}, {"site", "ex"}}));
  EXPECT_EQ(web->get_url_supplement(doc), "/?build=177&platform=linux&site=ex");
  if (GetParam() == Transport::curl) {
    EXPECT_THAT(b.out.str(), StartsWith("Connecting to server to get installation data ...\n"));
  } else {
    EXPECT_THAT(b.out.str(), ::testing::Not(HasSubstr("Connecting to server")));  // the wizard says nothing
  }
}

TEST_P(WebInstallerTransports, FailedOrUnusableCatalogueFetches) {
  {
    WebBench b;
    b.server.add_answer("/catalogue/", 404, "none");
    auto web = b.make(GetParam());
    if (GetParam() == Transport::curl) {
      // The inner try block checks the message and throws again, because EXPECT_THROW checks only
      // the type. libcurl reports the status by exception, whereas the tool's failure comes back
      // as a pair and becomes an exception only when the catalogue is parsed.
      EXPECT_THROW(
          {
            try {
              web->fetch_install_xml_string();
            } catch (const InstallationError& e) {
              EXPECT_STREQ(e.what(), "Error: could not get valid release XML from server - response code:404");
              throw;
            }
          },
          InstallationError);
    } else {
      const auto [ok, text] = web->fetch_install_xml_string();
      EXPECT_FALSE(ok);
      EXPECT_THAT(text, StartsWith("There was an error connecting to the Internet."));
      EXPECT_THROW(web->parse_install_xml(std::nullopt), InstallationFailure);
    }
  }
  {
    // An answer that is not XML is never taken for a file to read.
    WebBench b;
    // The answer is the path of an existing, well-formed XML file. The catalogue parser can be
    // given a path as well as XML text, so a server's answer passed on unchecked would make it
    // open a local file.
    b.server.add_answer("/catalogue/", 200, (b.dir / "exe" / "release.xml").string());
    auto web = b.make(GetParam());
    try {
      web->parse_install_xml(std::nullopt);
      // Reached only if the parse did not throw; without it, accepting the path would let the test
      // pass silently.
      ADD_FAILURE() << "a path was accepted as the catalogue";
    } catch (const InstallationFailure& e) {
      EXPECT_THAT(e.what(), StartsWith("Error: Could not parse installer XML: "));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Both, WebInstallerTransports, ::testing::Values(Transport::curl, Transport::tool),
                         [](const auto& info) { return transport_name(info.param); });

TEST(WebInstallerProxy, ProxyDemandingALoginGivesTheAuthenticationText) {
  std::string skip;
  auto proxy = testing::TestProxy::start(testing::TestProxy::Kind::tinyproxy_basic, "ann", "right", skip);
  const char* ci = std::getenv("CI");
  // start() gives no proxy only when the program is not installed. With CI set that has to fail
  // the test, as a skip would hide that the login case never ran; elsewhere the next line skips
  // it.
  if (!proxy && ci != nullptr && *ci != '\0') FAIL() << "a real proxy is required in CI: " << skip;
  if (!proxy) GTEST_SKIP() << skip;
  WebBench b;
  // Set before any fetch, so the connection check and the catalogue request both go through the
  // proxy and must both return its refusal, not the general connection text.
  b.options.proxyhost = proxy->host_and_port();  // no login: the proxy answers 407
  auto web = b.make(Transport::tool);
  EXPECT_EQ(web->check_connection(), std::make_pair(false, std::string("Proxy authentication failed.")));
  EXPECT_EQ(web->fetch_install_xml_string(), std::make_pair(false, std::string("Proxy authentication failed.")));
}

TEST(WebInstallerReports, ReportsArePostedWithTheirRecordAndAccepted) {
  WebBench b;
  b.server.add_post_target("/report/success/", 200, "report_success_ok");
  b.server.add_post_target("/report/failure/", 200, "report_failure_ok");
  b.server.add_post_target("/report/uninstall/", 200, "report_uninstall_ok");
  b.options.allow_feedback = true;
  auto web = b.make(Transport::curl);
  const Parser& doc = web->get_install_xml();
  b.select(doc, {"lumetra"});

  // The arguments are the install time and then the download time: 1200 and 95 appear under those
  // names in the body below. The mode is "commandline" because the libcurl transport leaves gui
  // false, and proxy_type is null because no proxy is set.
  EXPECT_EQ(web->report_success(&doc, 1200, 95).text, "report_success_ok");
  auto posts = b.server.requests_for("/report/success/");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].method, "POST");
  EXPECT_EQ(posts[0].params.at("build"), "177");
  EXPECT_EQ(posts[0].body,
            "{\"install_type\": \"full\", \"install_mode\": \"commandline\", \"install_flow\": \"local\", "
            "\"proxy_type\": null, \"download_time\": \"95\", \"install_time\": \"1200\", \"components\": "
            "[\"lumetra\"]}");
  // The data file lies in the temporary storage path (the download directory) only while posting.
  EXPECT_FALSE(fs::exists(b.temp_dir + "/velmor_inst_4242.dat"));
  EXPECT_THAT(b.out.str(), ::testing::Not(HasSubstr("without its data")));

  // The failure text reaches the server whole, characters of a query included.
  const std::string reason = "Error: Command '/opt/x a&b=c' failed with return status '1' #2 100%";
  EXPECT_TRUE(web->report_failure(&doc, reason).success);
  posts = b.server.requests_for("/report/failure/");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].params.at("reason"), reason);
  EXPECT_EQ(posts[0].params.at("site"), "ex");

  const ReportResult uninstall = web->report_uninstall(&doc, "/ignored.log");
  EXPECT_TRUE(uninstall.success) << uninstall.text;
  EXPECT_EQ(b.server.requests_for("/report/uninstall/").size(), 1u);
}

TEST(WebInstallerReports, UnacceptedAnswersMissingAddressesAndDisabledReports) {
  WebBench b;
  // The trailing newline is the point: status 200 is not enough, the text has to match
  // "report_success_ok" exactly for the report to count as accepted.
  b.server.add_post_target("/report/success/", 200, "report_success_ok\n");
  b.server.add_post_target("/report/failure/", 500, "broken");
  b.options.allow_feedback = true;
  auto web = b.make(Transport::tool);
  const Parser& doc = web->get_install_xml();
  EXPECT_EQ(web->report_success(&doc, 1, 1).success, false);
  const ReportResult failure = web->report_failure(&doc, "Error: x");
  EXPECT_FALSE(failure.success);
  EXPECT_THAT(failure.text, HasSubstr("server responded with 500 status"));

  const Parser without_uninstall(b.catalogue(false));
  EXPECT_EQ(web->report_uninstall(&without_uninstall, "").text, "Uninstall URL is None");
  EXPECT_TRUE(b.server.requests_for("/report/uninstall/").empty());

  // Changed after the installer was made, and still obeyed. The request count is taken first, so
  // the comparison proves that a disabled report sends nothing to any path, not merely nothing to
  // the report address.
  b.options.allow_feedback = false;
  const std::size_t seen = b.server.requests().size();
  EXPECT_EQ(web->report_success(&doc, 1, 1).text, "Installation report was disabled. Skip this process.");
  EXPECT_EQ(b.server.requests().size(), seen);
}

TEST(WebInstallerReports, TrackingPingOnlyForARealAddress) {
  WebBench b;
  auto web = b.make(Transport::tool);
  const Parser& doc = web->get_install_xml();
  web->ping_webtrends_url(doc, "lumetra");
  // The catalogue gives this product the text "None" as its address, which must be treated as no
  // address; the unknown product on the next line must be passed over without an exception.
  web->ping_webtrends_url(doc, "devices");
  web->ping_webtrends_url(doc, "no_such_product");
  EXPECT_EQ(b.server.requests_for("/wt/lumetra").size(), 1u);
  EXPECT_EQ(b.server.requests().size(), 2u);  // the catalogue and the one ping
}

TEST(WebInstallerReports, FailureOfTheFrontEndIsPrintedReportedAndPassedOn) {
  WebBench b;
  b.server.add_post_target("/report/failure/", 200, "report_failure_ok");
  b.options.allow_feedback = true;
  auto web = std::shared_ptr<WebInstaller>(b.make(Transport::curl));
  VelmorInstaller front_end(b.options, b.host());
  front_end.web_installer = web;
  front_end.doc = &web->get_install_xml();
  std::ostringstream err;
  // The failure carries the front end's log function, so its text goes to the installer's terminal
  // stream as well as to err. After reporting, run_front_end throws the same type again, leaving
  // the caller to decide how to end.
  EXPECT_THROW(run_front_end(
                   front_end, [&]() -> int { throw InstallationFailure("disk full", front_end.log_function()); }, err),
               InstallationFailure);
  EXPECT_EQ(err.str(), "Error: disk full\n");
  const auto posts = b.server.requests_for("/report/failure/");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].params.at("reason"), "Error: disk full");
  EXPECT_THAT(b.out.str(), HasSubstr("Error: disk full\n*** Reported failure to www.velmor.example\n"));

  // Without a catalogue nothing is reported; a plain error is only printed.
  front_end.doc = nullptr;
  EXPECT_THROW(run_front_end(front_end, [&]() -> int { throw InstallationFailure("again"); }, err), InstallationFailure);
  EXPECT_THROW(run_front_end(front_end, [&]() -> int { throw InstallationError("bad"); }, err), InstallationError);
  // Still the one report from the first failure, as the document was null for both later ones.
  EXPECT_EQ(b.server.requests_for("/report/failure/").size(), 1u);
  EXPECT_EQ(run_front_end(front_end, [] { return 0; }, err), 0);
}

TEST(WebInstallerReports, AFailureReportThatIsRefusedLogsTheReasonInsteadOfTheSuccessLine) {
  WebBench b;
  b.server.add_post_target("/report/failure/", 503, "busy");
  b.options.allow_feedback = true;
  auto web = std::shared_ptr<WebInstaller>(b.make(Transport::curl));
  VelmorInstaller front_end(b.options, b.host());
  front_end.web_installer = web;
  front_end.doc = &web->get_install_xml();
  // Calls the reporting step directly, without the printing and rethrowing around it. A refused
  // report must not throw, and the log must not claim that the failure was reported.
  report_stats(InstallationFailure("disk full", front_end.log_function()), front_end);
  EXPECT_THAT(b.out.str(), HasSubstr("server responded with 503 status"));
  EXPECT_THAT(b.out.str(), ::testing::Not(HasSubstr("*** Reported failure")));
}

TEST(WebInstallerDownloads, ToolCommandsForEveryFileOfTheSelectedPackages) {
  WebBench b;
  auto web = b.make(Transport::tool);
  const Parser& doc = web->get_install_xml();
  // The proxy is set after the catalogue has been fetched, because no such host exists here; from
  // now on only command lines are built and nothing is sent.
  b.options.proxyhost = "proxy:8080";
  b.options.proxyuser = "ann";
  b.options.proxypass = "secret";
  b.select(doc, {"lumetra", "devices"});
  const auto products = web->get_download_packages(doc);
  ASSERT_EQ(products.size(), 2u);
  ASSERT_EQ(products[0].packages.size(), 1u);
  const auto& lumetra = products[0].packages[0];
  EXPECT_EQ(lumetra.package, "Lumetra");
  ASSERT_EQ(lumetra.commands.size(), 2u);
  const std::string destination = b.temp_dir + "/lumetra";
  EXPECT_EQ(lumetra.commands[0].text, " --download \"" + b.server.url("/dl/lumetra/setup.run") +
                                          "\" --destination \"" + destination + "\" --md5sum " + md5_hex(kSetup) +
                                          " --proxyhost http://proxy:8080 --proxyuser ann --proxypass ****");
  // The user name being the last argument shows that no password follows it: other users can read
  // a process's arguments, so the password travels in the environment, and the printed text shows
  // **** in its place.
  EXPECT_EQ(lumetra.commands[0].args.back(), "ann");
  EXPECT_EQ(lumetra.commands[0].environment, std::vector<std::string>{"LUMETRA_DL_PROXYPASS=secret"});
  // Just the file with format bypass_exe is made executable; help.lda gets no command, nor does
  // the other product, which has a single lda file.
  EXPECT_EQ(lumetra.chmod_commands,
            (std::vector<std::vector<std::string>>{{"chmod", "+x", destination + "/setup.run"}}));
  EXPECT_TRUE(fs::is_directory(destination));
  EXPECT_TRUE(products[1].packages[0].chmod_commands.empty());
}

// The wizard's download: the tool's lines go to the installation log and are followed.
struct ToolDownload : WebBench {
  std::unique_ptr<WebInstaller> web = make(Transport::tool);
  std::string log = (dir / "velmor_installer_12.1.log").string();
  std::vector<int> shown;
  // The progress state below keeps a pointer to this sink, so the sink has to be declared first
  // and live as long.
  CallbackSink sink{[this](int p) { shown.push_back(p); }};
  ProgressState progress{&sink};
  std::vector<std::chrono::seconds> waits;
  std::vector<int> restarts;
  // The callbacks record the waits and restarts instead of sleeping, so the tests can check the
  // schedule without spending that time.
  DownloadWatchSettings settings{std::chrono::milliseconds(10), [this](std::chrono::seconds s) { waits.push_back(s); },
                                 [this](int k) { restarts.push_back(k); }};

  std::vector<PackageDownloadCommands> packages(const std::string& product) {
    select(web->get_install_xml(), {product});
    // Fetches once and uses the same document for selecting and for building the commands; index 0
    // is right because exactly one product is selected.
    return web->get_download_packages(web->get_install_xml())[0].packages;
  }
};

TEST(WebInstallerDownloads, ToolDownloadFollowsTheLogToTheVerifiedFile) {
  ToolDownload d;
  const auto package = d.packages("lumetra")[0];
  // The progress is told how many commands will run, here two, so that it reaches 100 after the
  // last file and not after the first.
  d.progress.reset(static_cast<int>(package.commands.size()));
  for (const auto& command : package.commands) {
    const DownloadCommandResult result = run_download_command(*d.web, command, d.log, d.progress, d.settings);
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.repeats, 0);
  }
  EXPECT_EQ(read_file(d.temp_dir + "/lumetra/setup.run"), kSetup);
  EXPECT_EQ(read_file(d.temp_dir + "/lumetra/help.lda"), kHelp);
  EXPECT_EQ(d.progress.current_progress(), 100);
  EXPECT_THAT(read_file(d.log), HasSubstr("CHECKSUM_COMPLETE\n"));
  EXPECT_TRUE(d.waits.empty());
}

TEST(WebInstallerDownloads, RepeatableFailuresRunAgainFiveTimesOthersEndAtOnce) {
  const struct {
    int status;
    int repeats;
    std::vector<std::chrono::seconds> waits;
  } cases[] = {
      {404, 5, {std::chrono::seconds(5), std::chrono::seconds(10), std::chrono::seconds(15), std::chrono::seconds(20),
                std::chrono::seconds(25)}},
      {500, 0, {}},
  };
  for (const auto& c : cases) {
    // A new bench for each case, so the recorded waits, restarts and requests start empty.
    ToolDownload d;
    d.server.add_answer("/dl/devices/a.lda", c.status, "no");
    const auto package = d.packages("devices")[0];
    d.progress.reset(1);
    const DownloadCommandResult result = run_download_command(*d.web, package.commands[0], d.log, d.progress, d.settings);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "DOWNLOAD_FAILED: " + std::to_string(c.status) + " server responded with " +
                                std::to_string(c.status) + " status");
    EXPECT_EQ(result.repeats, c.repeats);
    EXPECT_EQ(d.waits, c.waits);
    EXPECT_EQ(d.restarts.size(), static_cast<std::size_t>(c.repeats));
    EXPECT_EQ(d.server.requests_for("/dl/devices/a.lda").size(), static_cast<std::size_t>(c.repeats + 1));
  }
}

TEST(WebInstallerDownloads, CancelDuringTheWaitBeforeARepeatStartsNoFurtherRun) {
  ToolDownload d;
  d.server.add_answer("/dl/devices/a.lda", 404, "no");
  std::atomic<bool> cancel{false};
  d.settings.cancel = &cancel;
  // Replaces the recording callback. It is called once the first run has failed and before the
  // next begins, so the flag has to be looked at again at that point; the single request shows
  // that it was.
  d.settings.restarting = [&](int) { cancel = true; };  // the user cancels while the page waits to repeat
  const auto package = d.packages("devices")[0];
  d.progress.reset(1);
  const DownloadCommandResult result = run_download_command(*d.web, package.commands[0], d.log, d.progress, d.settings);
  EXPECT_FALSE(result.ok);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(d.server.requests_for("/dl/devices/a.lda").size(), 1u);
}

TEST(WebInstallerDownloads, CorruptedFileIsAFailureThatIsNotRepeated) {
  ToolDownload d;
  // The server answers normally but with 22 bytes in place of the 14 listed, so the digest in the
  // catalogue, computed from the original content, no longer matches.
  d.server.add_file("/dl/devices/a.lda", "not the family archive");
  const auto package = d.packages("devices")[0];
  d.progress.reset(1);
  const DownloadCommandResult result = run_download_command(*d.web, package.commands[0], d.log, d.progress, d.settings);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "Download corrupted");
  EXPECT_EQ(result.repeats, 0);
}

// The command line's download step with the libcurl downloader.
struct CurlDownload : WebBench {
  std::shared_ptr<WebInstaller> web;
  std::unique_ptr<VelmorInstaller> front_end;
  int clock_readings = 0;

  // The order matters: the installer is made first, since that sets the options the front end is
  // then built with, and the document pointer refers to the catalogue held by that installer,
  // which the front end keeps alive by sharing it.
  CurlDownload() {
    web = make(Transport::curl);
    InstallerHost h = host();
    // The step's start and end readings lie 61.9 seconds apart.
    h.context.seconds = [this] { return clock_readings++ == 0 ? 1000.0 : 1061.9; };
    front_end = std::make_unique<VelmorInstaller>(options, h);
    front_end->web_installer = web;
    front_end->doc = &web->get_install_xml();
  }
};

TEST(WebInstallerDownloads, StartDownloadFetchesEveryProductAndTimesTheStep) {
  CurlDownload d;
  d.select(*d.front_end->doc, {"lumetra", "devices"});
  EXPECT_TRUE(start_download(*d.front_end));
  EXPECT_EQ(read_file(d.temp_dir + "/lumetra/setup.run"), kSetup);
  EXPECT_EQ(read_file(d.temp_dir + "/devices/a.lda"), kFamily);
  EXPECT_EQ(d.options.installer_dir, d.temp_dir);
  // 1061.9 - 1000.0 = 61.9 is cut to whole seconds, not rounded to 62.
  EXPECT_EQ(d.front_end->download_time, 61);
}

TEST(WebInstallerDownloads, StartDownloadStopsAtTheFirstProductThatFails) {
  CurlDownload d;
  // The first product's second file fails, after setup.run could be fetched. The selection order
  // makes "devices" the next product, so the absence of requests for its file shows that the step
  // stopped there.
  d.server.add_answer("/dl/lumetra/help.lda", 404, "gone");
  d.select(*d.front_end->doc, {"lumetra", "devices"});
  EXPECT_FALSE(start_download(*d.front_end));
  EXPECT_TRUE(d.server.requests_for("/dl/devices/a.lda").empty());
  // The installer directory is set to the download directory even when the step fails.
  EXPECT_EQ(d.options.installer_dir, d.temp_dir);
}

}  // namespace
}  // namespace velmor
