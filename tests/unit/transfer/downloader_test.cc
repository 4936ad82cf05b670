#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/installation_error.h"
#include "engine/files/path_check.h"
#include "engine/transfer/curl_downloader.h"
#include "engine/transfer/download_model.h"
#include "engine/transfer/md5_digest.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::TempDir;

TEST(ParseUrl, SplitsHttpAndHttpsAddresses) {
  struct Case {
    const char* url;
    const char* host;
    int port;
    const char* path;
    bool ssl;
  };
  const Case cases[] = {
      {"http://download.velmor.example/tavrel/12.1/", "download.velmor.example", 80, "tavrel/12.1", false},
      {"https://download.velmor.example", "download.velmor.example", 443, "", true},
      {"HTTPS://h-1.example:8443//a/b//?x=1#f", "h-1.example", 8443, "a/b", true},
      {"http://proxy:3128", "proxy", 3128, "", false},
      {"http://10.0.0.1:80/setup.exe", "10.0.0.1", 80, "setup.exe", false},
  };
  for (const auto& c : cases) {
    ParsedUrl p = Downloader::parse_url(c.url);
    EXPECT_EQ(p.host, c.host) << c.url;
    EXPECT_EQ(p.port, c.port) << c.url;
    EXPECT_EQ(p.path, c.path) << c.url;
    EXPECT_EQ(p.is_ssl, c.ssl) << c.url;
  }
}

TEST(ParseUrl, RejectsOtherSchemesAndBadLocations) {
  struct Case {
    const char* url;
    const char* error;
  };
  const Case cases[] = {
      {"ftp://h/x", "Error: Scheme must be one of http or https"},
      {"download.velmor.example/x", "Error: Scheme must be one of http or https"},
      {"http://h:1/x", "Error: Invalid host and/or port: h:1"},
      {"http://h:123456", "Error: Invalid host and/or port: h:123456"},
      {"http://h:99999", "Error: Invalid host and/or port: h:99999"},
      {"http://h:80a/", "Error: Invalid host and/or port: h:80a"},
      // A login in the address is never echoed.
      {"http://user@h/", "Error: Invalid host and/or port: h"},
      {"http://user:Pw-secret@proxy.example:8080", "Error: Invalid host and/or port: proxy.example:8080"},
      {"http:///x", "Error: Invalid host and/or port: "},
  };
  for (const auto& c : cases) {
    try {
      Downloader::parse_url(c.url);
      ADD_FAILURE() << "accepted " << c.url;
    } catch (const InstallationError& e) {
      EXPECT_STREQ(e.what(), c.error) << c.url;
    }
  }
}

TEST(ProxySetup, TypeWordsMapToLayerSchemes) {
  EXPECT_EQ(CurlClient::scheme_for("basic"), PROXY_BASIC);
  EXPECT_EQ(CurlClient::scheme_for("digest"), PROXY_DIGEST);
  EXPECT_EQ(CurlClient::scheme_for("ntlm"), PROXY_NTLM);
  EXPECT_EQ(CurlClient::scheme_for("kerberos"), PROXY_NONE);
  EXPECT_EQ(CurlClient::scheme_for(std::nullopt), PROXY_NONE);
}

TEST(ProxySetup, TheLayerGetsHostColonPort) {
  struct Case {
    std::optional<std::string> proxyhost;
    std::optional<std::string> proxytype;
    std::string layer_host;  // empty: no proxy on the layer
    int port;
    ProxyScheme scheme;
  };
  const Case cases[] = {
      {"proxy.corp.example:3128", "ntlm", "proxy.corp.example:3128", 3128, PROXY_NTLM},
      {"proxy.corp.example", "basic", "proxy.corp.example:80", 80, PROXY_BASIC},
      {"http://proxy.corp.example:8080", "digest", "proxy.corp.example:8080", 8080, PROXY_DIGEST},
      {"proxy.corp.example:8080", std::nullopt, "proxy.corp.example:8080", 8080, PROXY_NONE},
      {std::nullopt, std::nullopt, "", 80, PROXY_NONE},
  };
  for (const auto& c : cases) {
    Options options;
    options.proxyhost = c.proxyhost;
    options.proxytype = c.proxytype;
    options.proxyuser = "user";
    options.proxypass = "secret";
    CurlDownloader downloader(options);
    EXPECT_EQ(downloader.proxy_port, c.port) << c.layer_host;
    EXPECT_EQ(downloader.client().transfer().proxy_host(), c.layer_host);
    EXPECT_EQ(downloader.client().transfer().proxy_type(), c.scheme) << c.layer_host;
    if (c.proxyhost) {
      EXPECT_EQ(downloader.proxy_host, "proxy.corp.example");
      EXPECT_EQ(downloader.client().transfer().proxy_username(), "user");
    } else {
      EXPECT_FALSE(downloader.proxy_host.has_value());
      EXPECT_FALSE(downloader.client().transfer().proxy_username().has_value());
    }
  }
  Options bad;
  bad.proxyhost = "proxy:abc";
  EXPECT_THROW(CurlDownloader{bad}, InstallationError);
}

TEST(DoDelay, WaitsFiveTenFifteenTwentyThenGivesUp) {
  Options options;
  std::vector<long> waited;
  CurlDownloader downloader(options, [&](std::chrono::seconds s) { waited.push_back(static_cast<long>(s.count())); });
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(downloader.do_delay(i, false)) << i;
  EXPECT_TRUE(downloader.do_delay(4, false));
  EXPECT_THAT(waited, ElementsAre(5, 10, 15, 20));

  ::testing::internal::CaptureStdout();
  downloader.do_delay(1, true);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nConnect failed, retrying download in 10 seconds ...\n");
}

TEST(ComputeMd5sum, MatchesTheInMemoryDigestForSizesAroundTheBlockSize) {
  TempDir dir;
  for (std::size_t size : {std::size_t{0}, std::size_t{8095}, std::size_t{8096}, std::size_t{8097}, std::size_t{100000}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7919 + size) & 0xff);
    auto file = dir.write("f" + std::to_string(size), bytes);
    Md5 md5;
    md5.update(bytes.data(), bytes.size());
    EXPECT_EQ(Downloader::compute_md5sum(file.string()), md5.hexdigest()) << size;
  }
}

TEST(ComputeMd5sum, DigestOrNoneWithTheReasonOnStandardError) {
  TempDir dir;
  auto file = dir.write("a.bin", "abc");
  EXPECT_EQ(Downloader::compute_md5sum(file.string()), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(Downloader::compute_md5sum(file.string(), 1), "900150983cd24fb0d6963f7d28e17f72");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Downloader::compute_md5sum((dir / "missing").string()), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            (dir / "missing").string() + ": Can't open: No such file or directory\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Downloader::compute_md5sum(dir.str()), std::nullopt);  // a directory cannot be read
#ifdef _WIN32
  // Windows refuses to open a directory as a file at all.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), dir.str() + ": Can't open: Is a directory\n");
#else
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), dir.str() + ": I/O error: Is a directory\n");
#endif
}

TEST(RelativePathProblem, OnlyRelativePathsWithoutParentPartsStayInside) {
  for (const char* ok : {"", "lumetra", "lumetra/help", "a/./b", "...", "file..name", "x.exe"})
    EXPECT_EQ(relative_path_problem(ok), std::nullopt) << ok;
  for (const char* absolute : {"/etc", "\\x", "C:x", "c:\\x"})
    EXPECT_EQ(relative_path_problem(absolute), "is an absolute path") << absolute;
  for (const char* outside : {"..", "../x", "a/../../x", "a\\..\\x", "a/.."})
    EXPECT_EQ(relative_path_problem(outside), "leads outside its directory") << outside;
}

TEST(DownloadModelFile, FromACatalogueElement) {
  Parser doc(R"(<velmor_installer>
      <download_url>http://dl.example/tavrel/12.1</download_url>
      <product key="lumetra"><package><title>Lumetra</title>
        <file><path>lumetra/help</path><filename>Help setup.run</filename><format>exe</format>
              <size>2753321</size><md5sum>721cad8cf8edc5d366b688a278959546</md5sum></file>
        <file><filename>device.lda</filename><format>lda</format><size>10</size></file>
      </package></product></velmor_installer>)");
  auto nodes = doc.get_element_node(doc.dom(), "file");
  ASSERT_EQ(nodes.size(), 2u);

  File help("/tmp/dl", doc, nodes[0], "linux");
  EXPECT_EQ(help.url, "http://dl.example/tavrel/12.1/lumetra/help/Help%20setup.run");
  // A path on this machine, with its own separator throughout.
  EXPECT_EQ(help.filename, std::filesystem::path("/tmp/dl/lumetra/help/Help setup.run").make_preferred().string());
  EXPECT_EQ(help.md5sum, "721cad8cf8edc5d366b688a278959546");
  EXPECT_EQ(help.size, 2753321u);
  EXPECT_TRUE(help.executable);
  EXPECT_FALSE(File("/tmp/dl", doc, nodes[0], "windows").executable);

  File device("/tmp/dl", doc, nodes[1], "linux");
  EXPECT_EQ(device.filename, std::filesystem::path("/tmp/dl/device.lda").make_preferred().string());
  EXPECT_EQ(device.md5sum, std::nullopt);
  EXPECT_FALSE(device.executable);
}

}  // namespace
}  // namespace velmor
