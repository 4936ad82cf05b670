#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "engine/transfer/curl_downloader.h"
#include "engine/transfer/curl_transfer.h"
#include "engine/transfer/download_error.h"
#include "integration/test_http_server.h"
#include "integration/test_proxy.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::TestHttpServer;
using testing::TestProxy;
using Kind = TestProxy::Kind;

const char* kUser = "velmor";
const char* kPassword = "s3cret-pass";

struct ProxyCase {
  const char* name;
  Kind proxy;
  ProxyScheme scheme;
  const char* password;  // nullptr: no credentials at all
  int status;            // what the client sees
  bool login_rejected;   // is_proxy_login_rejected(status)
};

void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

// Each proxy with the right password, a wrong one (where the proxy checks it) and
// no login; the schemes the installer maps its proxy types to, and "any" for the
// downloader tool, which is not told the proxy's scheme.
const ProxyCase kCases[] = {
    {"tinyproxy_basic_right", Kind::tinyproxy_basic, PROXY_BASIC, kPassword, 200, false},
    {"tinyproxy_basic_wrong", Kind::tinyproxy_basic, PROXY_BASIC, "wrong", 401, true},
    {"tinyproxy_no_login", Kind::tinyproxy_basic, PROXY_NONE, nullptr, 407, true},
    {"tinyproxy_any_right", Kind::tinyproxy_basic, PROXY_ANY, kPassword, 200, false},
    {"squid_digest_right", Kind::squid_digest, PROXY_DIGEST, kPassword, 200, false},
    {"squid_digest_wrong", Kind::squid_digest, PROXY_DIGEST, "wrong", 407, true},
    {"squid_digest_any_right", Kind::squid_digest, PROXY_ANY, kPassword, 200, false},
    {"squid_digest_any_wrong", Kind::squid_digest, PROXY_ANY, "wrong", 407, true},
    {"squid_digest_basic_offered", Kind::squid_digest, PROXY_BASIC, kPassword, 407, true},
    {"squid_ntlm_handshake", Kind::squid_ntlm, PROXY_NTLM, kPassword, 200, false},
    {"squid_ntlm_any", Kind::squid_ntlm, PROXY_ANY, kPassword, 200, false},
    // An NTLM-only proxy does not take a basic login.
    {"squid_ntlm_basic_offered", Kind::squid_ntlm, PROXY_BASIC, kPassword, 407, true},
};

// Starting and stopping squid takes seconds, so each proxy serves every case of
// the suite and stops at its end.
class ProxyTransferTest : public ::testing::TestWithParam<ProxyCase> {
 protected:
  static void TearDownTestSuite() { proxies().clear(); }

  // The running proxy of a kind, started on first use; none (with the reason) when
  // it is not installed.
  static TestProxy* proxy_for(Kind kind, std::string& skip) {
    auto& entry = proxies()[kind];
    if (!entry) entry = TestProxy::start(kind, kUser, kPassword, skip);
    return entry.get();
  }

 private:
  static std::map<Kind, std::unique_ptr<TestProxy>>& proxies() {
    static std::map<Kind, std::unique_ptr<TestProxy>> running;
    return running;
  }
};

TEST_P(ProxyTransferTest, FetchThroughTheProxy) {
  const auto& c = GetParam();
  std::string skip;
  auto* proxy = proxy_for(c.proxy, skip);
  if (proxy == nullptr) GTEST_SKIP() << skip;
  TestHttpServer server;
  server.add_answer("/catalogue.xml", 200, "<catalogue/>");

  CurlTransfer transfer;
  transfer.set_proxy_host(proxy->host_and_port());
  if (c.password != nullptr) {
    transfer.set_proxy_username(kUser);
    transfer.set_proxy_password(c.password);
  }
  transfer.set_proxy_type(c.scheme);
  auto answer = transfer.fetch_url(server.url("/catalogue.xml"));
  EXPECT_EQ(answer.status, c.status) << answer.body;
  EXPECT_EQ(transfer.is_proxy_login_rejected(answer.status), c.login_rejected);
  if (c.status == 200) {
    EXPECT_EQ(answer.body, "<catalogue/>");
  } else {
    EXPECT_TRUE(server.requests().empty()) << "the proxy let the request through";
  }
}

INSTANTIATE_TEST_SUITE_P(Proxies, ProxyTransferTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProxyTransferTest, ResumeThroughAnAuthenticatingProxy) {
  std::string skip;
  auto* proxy = proxy_for(Kind::squid_digest, skip);
  if (proxy == nullptr) GTEST_SKIP() << skip;
  TempDir dir;
  TestHttpServer server;
  const auto content = testing::test_bytes(700000, 11);
  server.add_file("/big.bin", content);
  auto file = dir.write("big.bin", content.substr(0, 250000));

  CurlTransfer transfer;
  transfer.set_proxy_host(proxy->host_and_port());
  transfer.set_proxy_username(kUser);
  transfer.set_proxy_password(kPassword);
  transfer.set_proxy_type(PROXY_DIGEST);
  EXPECT_EQ(transfer.download_url(server.url("/big.bin"), file, 250000), 206);
  EXPECT_EQ(read_file(file), content);
  EXPECT_EQ(transfer.download_url(server.url("/big.bin"), file, content.size()), 416);
  EXPECT_EQ(read_file(file), content);
}

}  // namespace
}  // namespace velmor

namespace velmor {
namespace {

struct DownloaderProxyCase {
  const char* name;
  Kind proxy;
  const char* proxytype;  // the installer's proxy type word
  const char* password;
  std::optional<int> code;  // none: the fetch succeeds
};

void PrintTo(const DownloaderProxyCase& c, std::ostream* os) { *os << c.name; }

// The installer's proxy type words through CurlDownloader, against real proxies.
const DownloaderProxyCase kDownloaderCases[] = {
    {"basic_right", Kind::tinyproxy_basic, "basic", kPassword, std::nullopt},
    {"basic_wrong", Kind::tinyproxy_basic, "basic", "wrong", 401},
    {"digest_right", Kind::squid_digest, "digest", kPassword, std::nullopt},
    {"digest_wrong", Kind::squid_digest, "digest", "wrong", 407},
    {"ntlm", Kind::squid_ntlm, "ntlm", kPassword, std::nullopt},
};

class DownloaderProxyTest : public ::testing::TestWithParam<DownloaderProxyCase> {};

TEST_P(DownloaderProxyTest, FetchThroughTheProxy) {
  const auto& c = GetParam();
  std::string skip;
  auto proxy = TestProxy::start(c.proxy, kUser, kPassword, skip);
  if (!proxy) GTEST_SKIP() << skip;
  TestHttpServer server;
  server.add_answer("/test", 200, "pong");
  Options options;
  options.proxyhost = proxy->host_and_port();
  options.proxytype = c.proxytype;
  options.proxyuser = kUser;
  options.proxypass = c.password;
  CurlDownloader downloader(options, [](std::chrono::seconds) {});
  if (!c.code) {
    EXPECT_EQ(downloader.fetch_url(server.url("/test")), "pong");
    return;
  }
  try {
    downloader.fetch_url(server.url("/test"));
    FAIL() << "the proxy let a wrong password through";
  } catch (const DownloadError& e) {
    EXPECT_EQ(e.code(), c.code);
    EXPECT_EQ(e.kind(), DownloadErrorKind::authentication);
    EXPECT_EQ(std::string(e.what()).find(c.password), std::string::npos);
  }
  EXPECT_TRUE(server.requests().empty());
}

INSTANTIATE_TEST_SUITE_P(Proxies, DownloaderProxyTest, ::testing::ValuesIn(kDownloaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmor
