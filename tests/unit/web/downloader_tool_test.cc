#include "engine/web/downloader_tool.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(DownloaderToolProxyArguments, LoginOnlyWithUserAndPassword) {
  const struct {
    std::optional<std::string> host, user, pass;
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string text;
  } cases[] = {
      {std::nullopt, "u", "p", {}, {}, ""},
      {"proxy:8080", "u", std::nullopt, {"--proxyhost", "http://proxy:8080"}, {}, " --proxyhost http://proxy:8080"},
      {"http://proxy:8080", std::nullopt, "p", {"--proxyhost", "http://proxy:8080"}, {}, " --proxyhost http://proxy:8080"},
      // The password travels in the tool's environment, never among its arguments,
      // which every user of the machine can read in the process list.
      {"proxy:3128",
       "ann",
       "se cret",
       {"--proxyhost", "http://proxy:3128", "--proxyuser", "ann"},
       {"LUMETRA_DL_PROXYPASS=se cret"},
       " --proxyhost http://proxy:3128 --proxyuser ann --proxypass ****"},
  };
  for (const auto& c : cases) {
    Options o;
    o.proxyhost = c.host;
    o.proxyuser = c.user;
    o.proxypass = c.pass;
    o.proxytype = "digest";  // never passed on
    const ToolCommand command = get_custom_proxy_setting(o);
    EXPECT_EQ(command.args, c.args) << c.host.value_or("none");
    EXPECT_EQ(command.environment, c.environment);
    EXPECT_EQ(command.text, c.text);
  }
}

// What the tool is started with: the full argument vector of a post carries no
// password, and its environment is the installer's own with the password added
// (replacing one of the same name that the installer itself may have inherited).
TEST(DownloaderToolProxyArguments, APortIsDigitsFromOneTo65535) {
  for (const char* port : {"1", "80", "8080", "08080", "65535"}) EXPECT_TRUE(is_valid_proxy_port(port)) << port;
  for (const char* port : {"", "0", "00", "65536", "99999999999999999999", "80a", "abc", " 80", "80 ", "-1", "+80",
                           "8o", "\xd9\xa3"})
    EXPECT_FALSE(is_valid_proxy_port(port)) << port;
}

TEST(DownloaderToolProxyArguments, PasswordReachesOnlyTheChildEnvironment) {
  Options o;
  o.proxyhost = "proxy:3128";
  o.proxyuser = "ann";
  o.proxypass = "Pw-9";
  ToolCommand command;
  command.add("--post", "http://h/report/success/", true);
  const ToolCommand full = command.append(get_custom_proxy_setting(o));
  for (const std::string& arg : full.args) EXPECT_EQ(arg.find("Pw-9"), std::string::npos) << arg;
  EXPECT_EQ(full.text.find("Pw-9"), std::string::npos);

  const auto environment =
      full.child_environment({"PATH=/usr/bin", "LUMETRA_DL_PROXYPASS=stale", "LUMETRA_DL_PROXYPASSWORD=other", "HOME=/h"});
  ASSERT_TRUE(environment);
  EXPECT_EQ(*environment, (std::vector<std::string>{"PATH=/usr/bin", "LUMETRA_DL_PROXYPASSWORD=other", "HOME=/h",
                                                    "LUMETRA_DL_PROXYPASS=Pw-9"}));
  // Without a login nothing is added and the tool inherits the installer's environment.
  EXPECT_FALSE(ToolCommand().add("--query", "http://h/").child_environment({"PATH=/usr/bin"}));
}

TEST(DownloaderToolAnswers, ConnectionTestAndCatalogueFetchReadTheBeginningOfTheOutput) {
  const std::string internet =
      "There was an error connecting to the Internet. Please verify your proxy information and ensure your "
      "computer is connected to the Internet.";
  const struct {
    platform::CapturedRun run;
    std::optional<std::string> connection, fetch;
  } cases[] = {
      {{true, 1, "DOWNLOAD_FAILED: 407 Authentication failed: the proxy rejected the login", "", ""},
       "Proxy authentication failed.", "Proxy authentication failed."},
      {{true, 1, "DOWNLOAD_FAILED: 4001 connection refused", "", ""}, internet, internet},
      {{true, 1, "DOWNLOAD_ABORT: cancelled", "", ""}, "Connection aborted.", "Connection aborted."},
      {{true, 1, "DOWNLOAD_HTTPS_UNSUPPORTED: no TLS", "e", ""},
       "Error running downloader\n/x/lumetra_dl --query \"u\" returned status code 1\nOUTPUT:\ne",
       "Attempt to download using HTTPS connection is unsupported."},
      {{true, 2, "", "bad arguments", ""},
       "Error running downloader\n/x/lumetra_dl --query \"u\" returned status code 2\nOUTPUT:\nbad arguments",
       "Error running downloader.\n/x/lumetra_dl --query \"u\" returned status code 2\nOUTPUT:\nbad arguments"},
      // An answer that does not begin with a status word is the server's body.
      {{true, 0, "pong DOWNLOAD_FAILED", "", ""}, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(connection_test_error(c.run, "/x/lumetra_dl --query \"u\""), c.connection) << c.run.out;
    EXPECT_EQ(catalogue_fetch_error(c.run, "/x/lumetra_dl --query \"u\""), c.fetch) << c.run.out;
  }
}

}  // namespace
}  // namespace velmor
