/*
 * Checks the rules that decide how an installation ends and what is then said and offered: the
 * kind of end, the product names, the command to repeat an installation from downloaded files, the
 * tools to start and the directory of extracted files. The rules take Options, selection entries
 * or argument lists and give back values, so the tests start no program. The platform is a field
 * of Options, which lets Windows and Linux paths be checked on one machine. Where several flags
 * interact, a table lists the combinations.
 */
#include "engine/finishing/finishing_rules.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/catalogue/catalogue_parser.h"
#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;

// Without a second argument the node is null and the entry has no packages, which stands for a
// product with nothing left to install. A pugi::xml_node is only a handle into its document, so
// the parser that owns the document must outlive the entry.
InstallSelectionEntry entry_of(const std::string& key, pugi::xml_node package = {}) {
  InstallSelectionEntry entry;
  entry.product = key;
  if (package) entry.packages.push_back(package);
  return entry;
}

TEST(FinishingEnd, FailedDownloadDecidesFirstThenDownloadOnlyThenPackages) {
  struct Case {
    bool local;
    bool download_only;
    bool download_failed;
    bool failed_install;
    FinishingEnd expected;
  };
  // The rows fix the precedence. In the second one both download_only and download_failed are set
  // and the failure wins; in the last one local_install is set, so the download flag is passed
  // over and failed_install decides.
  const Case cases[] = {
      {false, false, true, false, FinishingEnd::download_failed},
      {false, true, true, false, FinishingEnd::download_failed},
      {false, true, false, false, FinishingEnd::downloads_complete},
      {false, false, false, true, FinishingEnd::install_failed},
      {true, false, false, false, FinishingEnd::install_succeeded},
      // A local run never downloads: a stale download flag does not make it a download failure.
      {true, false, true, true, FinishingEnd::install_failed},
  };
  for (const Case& c : cases) {
    Options options;
    options.local_install = c.local;
    options.download_only = c.download_only;
    EXPECT_EQ(finishing_end(options, c.download_failed, c.failed_install), c.expected)
        << c.local << c.download_only << c.download_failed << c.failed_install;
  }
  EXPECT_EQ(finishing_status(FinishingEnd::downloads_complete), "Downloads complete.");
  EXPECT_EQ(finishing_status(FinishingEnd::install_succeeded), "Installation successful.");
  EXPECT_EQ(finishing_status(FinishingEnd::install_failed), "Installation failed.");
  // The subtitle stops asking the user to wait, and says how the work ended.
  const std::pair<FinishingEnd, std::string> subtitles[] = {
      {FinishingEnd::download_failed, "The Velmor software could not be downloaded."},
      {FinishingEnd::downloads_complete, "The Velmor software is downloaded."},
      {FinishingEnd::install_succeeded, "The Velmor software is installed."},
      {FinishingEnd::install_failed, "The Velmor software could not be installed."},
  };
  for (const auto& [end, subtitle] : subtitles) EXPECT_EQ(finished_subtitle(end), subtitle);
}

TEST(CompletionProductText, NamesOneProductAloneSeveralAsAListAndNoneAsTheSuite) {
  const Parser catalogue(R"(<catalogue>
      <product key="lumetra" name="Lumetra Subscription Edition"><package><title>Help</title></package></product>
      <product key="sylvar" name="Sylvar DSP Builder"/>
      <product key="programmer" name="Lumetra Programmer"/>
    </catalogue>)");
  // One package node serves every entry below. That is enough because the names come from the
  // entry's key: "sylvar" and "programmer" have no package in the catalogue and are still named.
  const pugi::xml_node package = catalogue.dom().first_child().first_child().first_child();
  ASSERT_TRUE(package);

  // Entries without packages (everything already installed) do not count.
  EXPECT_EQ(completion_product_text(catalogue, {entry_of("lumetra", package), entry_of("sylvar")}),
            "Lumetra Subscription Edition");
  // A single name is given bare so that it fits into a sentence. The list form begins and ends
  // with a line break and puts "* " before each name, in the order of the entries.
  EXPECT_EQ(completion_product_text(catalogue, {entry_of("lumetra", package), entry_of("sylvar", package),
                                                entry_of("programmer", package)}),
            "\n* Lumetra Subscription Edition\n* Sylvar DSP Builder\n* Lumetra Programmer\n");
  EXPECT_EQ(completion_product_text(catalogue, {entry_of("sylvar")}), "Velmor Tavrel Suite software");
  EXPECT_EQ(completion_product_text(catalogue, {}), TAVREL_SOFTWARE);
}

// Six entries give three --install options: lumetra_64bit, devices and devices_free are left out,
// and the others keep their order. The program's path is normalised first, so
// "/media/dvd/installer/./bin/.." becomes "/media/dvd/installer".
TEST(DownloadOnlyHint, ListsEveryProductButThoseThatComeWithAnother) {
  Options options;
  options.platform = "linux";
  options.exe_dir = "/media/dvd/installer/./bin/..";
  options.temp_dir = "/tmp/velmor cache";
  for (const char* key : {"lumetra", "lumetra_64bit", "devices", "sylvar", "devices_free", "programmer"})
    options.install_dict.push_back(entry_of(key));
  EXPECT_EQ(download_only_hint(options),
            "  > /media/dvd/installer/velmor_installer_cmd --target=TARGET --source=/tmp/velmor cache "
            "--install=lumetra --install=sylvar --install=programmer ");
  EXPECT_EQ(download_cache_dir(options), "/tmp/velmor cache");

  options.platform = "windows";
  options.exe_dir = "C:/Downloads/installer";
  options.temp_dir = "C:\\Temp\\velmor";
  // With devices as the sole entry nothing is left to name, so the hint has no --install at all.
  // The forward slashes of exe_dir become backslashes, and the program gets its ".exe".
  options.install_dict = {entry_of("devices")};
  EXPECT_EQ(download_only_hint(options),
            "  > C:\\Downloads\\installer\\velmor_installer_cmd.exe --target=TARGET --source=C:\\Temp\\velmor ");
}

TEST(FinishPrograms, MainToolAndUsageFeedbackToolLiveInLumetraBin) {
  Options options;
  options.platform = "linux";
  options.target_dir = "/opt/velmor tools";
  EXPECT_EQ(start_tool_path(options), "/opt/velmor tools/lumetra/bin/lumetra");
  // The command line is one string with the blank left unquoted, so it cannot be split back into
  // words reliably. The argument vector checked next keeps the program's path as one word.
  EXPECT_EQ(quenlo_command_line(options), "/opt/velmor tools/lumetra/bin/qn2_install --webinstall");
  // The blank in the target stays inside the program's word.
  EXPECT_THAT(quenlo_argv(options), ElementsAre("/opt/velmor tools/lumetra/bin/qn2_install", "--webinstall"));

  options.platform = "windows";
  options.target_dir = "C:\\Velmor\\12.1";
  EXPECT_EQ(start_tool_path(options), "C:\\Velmor\\12.1\\lumetra\\bin\\lumetra.exe");
  EXPECT_EQ(quenlo_command_line(options), "C:\\Velmor\\12.1\\lumetra\\bin\\qn2_install.exe --webinstall");
  EXPECT_EQ(lumetra_bin_dir(options), "C:\\Velmor\\12.1\\lumetra\\bin");
}

TEST(FinishOffers, StartToolRemovalQuestionAndDeviceMessageFollowTheRunKind) {
  // The last three fields are the expected answers, and they vary independently. A standalone
  // sylvar run offers the start and the removal question, while a standalone lumetra run asks
  // about removal and shows a device message but offers no start.
  struct Case {
    const char* name;
    bool dvd, install_full, install_all, standalone;
    std::vector<std::string> install;
    std::optional<std::string> service_pack;
    bool start_tool;
    bool asks_removal;
    std::string devices;
  };
  const Case cases[] = {
      {"normal", false, true, false, false, {}, std::nullopt, true, false, ""},
      {"dvd full suite", true, true, true, false, {}, std::nullopt, false, false, "install_dvd_devices"},
      {"dvd, some products", true, true, false, false, {}, std::nullopt, true, false, ""},
      {"standalone lumetra", false, true, false, true, {"lumetra"}, std::nullopt, false, true,
       "install_standalone_devices"},
      {"standalone sylvar", false, true, false, true, {"sylvar", "lumetra"}, std::nullopt, true, true, ""},
      {"service pack", false, true, false, false, {}, "sp1", true, true, ""},
      {"empty service pack word", false, true, false, false, {}, "", true, false, ""},
  };
  for (const Case& c : cases) {
    Options options;
    options.dvd = c.dvd;
    options.install_full = c.install_full;
    options.install_all = c.install_all;
    options.standalone = c.standalone;
    options.install = c.install;
    // An empty word counts as no service pack: the last row, with "", expects the same answers as
    // the normal run, while "sp1" turns the removal question on.
    options.is_service_pack = c.service_pack;
    EXPECT_EQ(start_tool_offered(options), c.start_tool) << c.name;
    EXPECT_EQ(asks_to_remove_extracted_files(options), c.asks_removal) << c.name;
    EXPECT_EQ(device_support_message(options), c.devices) << c.name;
  }
  // Matching by the prefix "lumetra" would not do: lumetra_free counts as the main tool and
  // lumetra_64bit does not.
  EXPECT_TRUE(is_main_tool(entry_of("lumetra_free")));
  EXPECT_FALSE(is_main_tool(entry_of("lumetra_64bit")));
}

TEST(ExtractedFilesDir, IsTwoLevelsAboveTheRealProgramDirectory) {
  velmor::testing::TempDir dir;
  std::filesystem::create_directories(dir / "unpacked/Velmor/installer");
  // The first argument is what the link points to, the second the link itself. The link has to be
  // resolved before going up: two levels above "unpacked/Velmor/installer" is "unpacked", whereas
  // two levels above "link" would lie outside the temporary directory.
  std::filesystem::create_directory_symlink(dir / "unpacked/Velmor/installer", dir / "link");
  Options options;
  options.platform = "linux";
  options.exe_dir = (dir / "link").string();
  EXPECT_EQ(extracted_files_dir(options), (dir / "unpacked").string());
}

TEST(ExtractedFilesDir, IsTwoLevelsAboveTheProgramDirectoryOnWindows) {
  Options options;
  options.platform = "windows";
  // The test does not create this directory, so the answer has to come from the path's text:
  // dropping "installer" and then "Velmor" leaves "C:\Temp\vinst".
  options.exe_dir = "C:\\Temp\\vinst\\Velmor\\installer";
  EXPECT_EQ(extracted_files_dir(options), "C:\\Temp\\vinst");
}

// In the two-word spelling the following word goes too, even with a blank in it; in the "="
// spelling one word goes. An option at the very end with no value must not make the function read
// past the list, and --proxyuser has to stay although it begins alike.
TEST(WithoutProxyPassword, DropsThePasswordInEitherSpelling) {
  EXPECT_THAT(without_proxy_password({"tool", "--proxypass", "s3cret word", "--mode", "x"}),
              ElementsAre("tool", "--mode", "x"));
  EXPECT_THAT(without_proxy_password({"tool", "--proxypass=s3cret", "--proxyuser=u"}),
              ElementsAre("tool", "--proxyuser=u"));
  EXPECT_THAT(without_proxy_password({"tool", "--proxypass"}), ElementsAre("tool"));
  EXPECT_THAT(without_proxy_password({"tool", "--webinstall"}), ElementsAre("tool", "--webinstall"));
}

}  // namespace
}  // namespace velmor
