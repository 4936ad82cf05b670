/*
 * Checks three things WebInstaller produces: the query text added to a URL, the downloader
 * commands for the selected packages, and the report data file. Each test takes its options, files
 * and host from a Bench, which must outlive the WebInstaller because the host writes to the
 * Bench's stream. The first two tests run once under the rules of the machine itself and once on a
 * simulated Windows, so what they expect is worked out from the platform word rather than fixed.
 */
#include "engine/web/web_installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "engine/files/platform_facts.h"
#include "engine/platform/context.h"
#include "engine/platform/simulated_windows_os_services.h"
#include "support/fake_context.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using velmor::testing::TempDir;

// The platform word of the machine the tests run on: a host without a simulated
// machine takes its rules.
std::string machine_platform() { return platform::machine().platform_word(); }

struct Bench {
  TempDir root;
  Options options;
  std::ostringstream out;
  // Built from root.str(), so it must stay declared after root.
  std::shared_ptr<platform::SimulatedWindowsOsServices> windows =
      std::make_shared<platform::SimulatedWindowsOsServices>(root.str());

  Bench() {
    root.write("exe/lumetra_dl", "");
    root.write("exe/lumetra_dl.exe", "");
    // The site "in" is expected in the queries below, while build 9 is not: there the build comes
    // from the catalogue.
    root.write("exe/release.xml", "<r><release site='in' build='9'/></r>");
    options.gui = true;
    // Only names the directory; a test that writes into it has to create it first.
    options.temp_dir = (root / "dl").string();
  }
  // Only "windows" selects the simulated machine. "native" and "linux" both leave the defaults, so
  // "linux" does not force Linux rules on another system.
  InstallerHost host(const std::string& platform) {
    InstallerHost h;
    h.exe_dir = (root / "exe").string();
    h.terminal = &out;
    // Every variable reads as unset, so the tests do not depend on the environment they are run
    // in.
    h.context.environment = [](const std::string&) { return std::nullopt; };
    if (platform == "windows") {
      h.context.os = windows;
      h.context.files = std::make_shared<velmor::testing::TestDrivesFileSystem>(root.str());
    }
    return h;
  }
};

TEST(WebInstallerQueryText, BuildFromTheReleaseElementElseTheFirstProduct) {
  for (const std::string platform : {"native", "windows"}) {
    Bench b;
    WebInstaller web(b.options, b.host(platform));
    const std::string word = platform == "windows" ? platform : machine_platform();
    // The release element wins over the product: 177 is expected, not 1. In the second catalogue,
    // which has no release element, the first product's 176 is taken and not the second's 2.
    EXPECT_EQ(web.get_url_supplement(Parser("<c><release build='177'/><product key='a' build='1'/></c>")),
              "/?build=177&platform=" + word + "&site=in");
    EXPECT_EQ(web.get_url_supplement(Parser("<c><product key='a' build='176'/><product key='b' build='2'/></c>")),
              "/?build=176&platform=" + word + "&site=in");
  }
}

TEST(WebInstallerDownloadPackages, TwoFilesTwoCommandsAndChmodOnlyForLinuxInstallers) {
  const Parser doc(
      "<c><download_url>http://h/dl</download_url><product key='p'><package><title>P</title>"
      "<file><path>p</path><filename>setup.run</filename><format>bypass_exe</format><size>1</size><md5sum>ab</md5sum></file>"
      "<file><path>p</path><filename>d.lda</filename><format>lda</format><size>1</size></file>"
      "</package></product></c>");
  // The machine's own rules (Linux on Linux), and a simulated Windows machine.
  for (const std::string host : {"native", "windows"}) {
    Bench b;
    WebInstaller web(b.options, b.host(host));
    const std::string platform = host == "windows" ? host : machine_platform();
    InstallSelectionEntry entry;
    entry.product = "p";
    entry.packages = {doc.get_package_node(doc.get_product_node("p"), "P")};
    // The selection is filled in after web was built, and get_download_packages has to find it all
    // the same.
    b.options.install_dict = {entry};
    const auto records = web.get_download_packages(doc);
    ASSERT_EQ(records.size(), 1u);
    const auto& package = records[0].packages.at(0);
    // One command for each file, in catalogue order, so index 1 below is d.lda, the file without a
    // digest. The assertion also guards that index.
    ASSERT_EQ(package.commands.size(), 2u) << platform;
    // No digest in the catalogue: no --md5sum, rather than an empty one the tool refuses.
    EXPECT_EQ(package.commands[1].args,
              (std::vector<std::string>{"--download", "http://h/dl/p/d.lda", "--destination",
                                        platform == "linux" ? b.options.temp_dir.value() + "/p"
                                                            : b.options.temp_dir.value() + "\\p"}));
    // Of the two files only setup.run is an installer to be made executable; d.lda is data and
    // gets no command even on Linux.
    EXPECT_EQ(package.chmod_commands.size(), platform == "linux" ? 1u : 0u);
  }
}

TEST(WebInstallerReportData, WrittenInTheTemporaryStoragePathOnlyAsANewFile) {
  Bench b;
  std::filesystem::create_directories(b.root / "dl");
  InstallerHost host = b.host("linux");
  // The process id becomes part of the file name, so a fixed one makes the path predictable, and
  // the second call below meets the same name.
  host.process_id = 77;
  WebInstaller web(b.options, host);
  // The first number is the download time, which the file holds as the quoted text "95".
  const auto path = web.write_report_data(ReportTimes{95, 1200});
  ASSERT_EQ(path, (b.root / "dl" / "velmor_inst_77.dat").string());
  EXPECT_NE(velmor::testing::read_file(*path).find("\"download_time\": \"95\""), std::string::npos);
  // The file of an earlier report is still there: it is not written over.
  EXPECT_EQ(web.write_report_data(), std::nullopt);
  EXPECT_NE(b.out.str().find("The installation report data file was not written: "), std::string::npos);
}

}  // namespace
}  // namespace velmor
