/*
 * Exercises InstallationConfigData on files in a temporary directory: reading a record into
 * Options, dropping products whose marker file is gone, merging an older record and writing the
 * result. The fixture's record() ties a new object to the shared Options, so reading can change
 * them and writing takes its values from them. A write also takes over sections of the record
 * already on disk, which is why many tests prepare one first. RecordWriteFailure makes writes fail
 * and expects the old record unchanged. The last test repeats the flow with Windows drive paths on
 * a simulated machine.
 */
#include "engine/record/installation_record.h"

#include "engine/catalogue/catalogue_parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The fixture's context returns this as the current date, so a written install_date can be
// compared exactly.
constexpr const char* kToday = "2024-05-17";

// Builds one selected product. The instanceguid is given relative to the target directory; the
// written record holds it with the target directory in front, and an empty one is left out.
InstallSelectionEntry entry(const std::string& product, const std::string& title,
                            const std::string& instanceguid, std::vector<std::string> packages) {
  InstallSelectionEntry e;
  e.product = product;
  e.title = title;
  e.instanceguid = instanceguid;
  e.packages_name = std::move(packages);
  return e;
}

// Creates the exe and target directories but not target/installer. Until a test creates that one,
// the record's path is the one beside the executable, so a test that expects the record in the
// target has to make it first.
class InstallationRecord : public ::testing::Test {
 protected:
  InstallationRecord() {
    fs::create_directories(exe());
    fs::create_directories(target());
    options.exe_dir = exe();
    options.target_dir = target();
    options.version = "12.1";
    options.build = "177";
  }

  std::string exe() const { return (dir / "exe").string(); }
  std::string target() const { return (dir / "target").string(); }
  fs::path installer_record() const { return dir / "target" / "installer" / INI_FILE; }
  fs::path exe_record() const { return dir / "exe" / INI_FILE; }
  // Creates a marker file below the target directory. A product counts as installed when its
  // marker exists.
  void touch(const std::string& relative_to_target) const {
    dir.write("target/" + relative_to_target, "{guid}\n");
  }
  // Each call gives a new object without any sections, yet tied to the same options, so values
  // that an earlier object read into them are still there.
  InstallationConfigData record() { return InstallationConfigData(options, context); }

  testing::TempDir dir;
  Options options;
  // The native context with only the date replaced; file access goes to the real temporary
  // directory.
  platform::Context context = [] {
    platform::Context c = platform::native_context();
    c.today = [] { return std::string(kToday); };
    return c;
  }();
};

TEST_F(InstallationRecord, StoredValuesReplaceCommandLineValues) {
  dir.write("exe/velmor_installer.ini",
            "[Settings]\n"
            "local_install = False\n"
            "destination_dir = /opt/velmor\n"
            "installer_dir = /data/dl/velmor_12.1_177\n"
            "proxy_host = proxy:3128\n"
            "proxy_user = alice\n"
            "remove_temp = yes\n"
            "temporary_dir = /data/dl\n"
            "allow_feedback = ON\n"
            "program_folder = Velmor Tools\n\n");
  options.local_install = true;  // a run started with --source
  options.temp_dir = "/cmdline/tmp";
  auto config = record();
  EXPECT_TRUE(config.read_config_file());
  EXPECT_FALSE(options.local_install);
  EXPECT_EQ(options.temp_dir, "/data/dl");
  EXPECT_EQ(options.target_dir, "/opt/velmor");
  EXPECT_EQ(options.installer_dir, "/data/dl/velmor_12.1_177");
  EXPECT_EQ(options.proxyhost, "proxy:3128");
  EXPECT_EQ(options.proxyuser, "alice");
  // The record says yes and ON for the two switches: boolean words are accepted in several forms
  // and in any letter case.
  EXPECT_TRUE(options.remove_temp);
  EXPECT_TRUE(options.allow_feedback);
  EXPECT_EQ(options.program_folder, std::nullopt);  // Windows only
  EXPECT_EQ(config.get_install_directory(), "/opt/velmor");
  EXPECT_THAT(config.read_problems(), IsEmpty());

  // The same file is read again with another platform in the options, and that alone makes
  // program_folder count. No simulated context is given, so the path is still a host path.
  Options windows;
  windows.platform = "windows";
  windows.exe_dir = exe();
  InstallationConfigData on_windows(windows);
  EXPECT_TRUE(on_windows.update_options_with_config_data(exe_record().string()));
  EXPECT_EQ(windows.program_folder, "Velmor Tools");
}

TEST_F(InstallationRecord, MissingRecordLeavesTheCommandLine) {
  options.temp_dir = "/cmdline/tmp";
  auto config = record();
  // False only says that there was no record to read; the options keep what the command line gave.
  EXPECT_FALSE(config.read_config_file());
  EXPECT_EQ(options.temp_dir, "/cmdline/tmp");
  EXPECT_EQ(options.target_dir, target());
  EXPECT_TRUE(config.data.sections().empty());
}

TEST_F(InstallationRecord, BooleansAndNoneValues) {
  struct Case {
    const char* word;
    std::optional<bool> value;
  };
  // Eight words count as booleans, in any letter case. The last four rows do not, and an empty
  // optional stands for "no boolean".
  const Case cases[] = {{"1", true},     {"yes", true},  {"TRUE", true},   {"On", true},
                        {"0", false},    {"No", false},  {"false", false}, {"OFF", false},
                        {"2", std::nullopt}, {"None", std::nullopt}, {"", std::nullopt},
                        {"y", std::nullopt}};
  for (const auto& c : cases) {
    dir.write("exe/velmor_installer.ini",
              std::string("[Settings]\nremove_temp = ") + c.word + "\ntemporary_dir = None\n");
    options.remove_temp = true;  // stays when the word is not a boolean
    options.temp_dir = "/cmdline";
    auto config = record();
    config.read_config_file();
    // remove_temp was set to true before the read, so a word such as 2, which gives no value, must
    // leave it true, while OFF must turn it to false.
    EXPECT_EQ(options.remove_temp, c.value.value_or(true)) << c.word;
    EXPECT_EQ(config.get_config_bool(SECTION, "remove_temp"), c.value) << c.word;
    // The text form is normalised as well: On comes back as True and OFF as False, and a word that
    // is no boolean comes back as nothing, not as the raw word.
    const auto text = config.get_config_data(SECTION, "remove_temp");
    if (c.value) EXPECT_EQ(text, *c.value ? "True" : "False") << c.word;
    else EXPECT_EQ(text, std::nullopt) << c.word;
    EXPECT_EQ(config.get_config_data(SECTION, "temporary_dir"), std::nullopt);
    EXPECT_EQ(options.temp_dir, "/cmdline") << "None reads as absent";
  }
}

TEST_F(InstallationRecord, WritesTheCompleteRecordOfANewInstallation) {
  // Once this directory exists the record is written into it and no longer beside the executable.
  fs::create_directories(dir / "target" / "installer");
  options.installer_dir = "/src";
  options.temp_dir = "/tmp/x";
  options.proxypass = "secret";
  // The second product has neither a marker nor packages: its section is expected without an
  // instanceguid line, but with components = [] and not without the key.
  options.install_dict = {
      entry("lumetra", "Lumetra 12.1", "lumetra/linux/instanceguid.txt",
            {"Lumetra Software", "Velmor's Help"}),
      entry("devices", "Devices", "", {}),
  };
  auto config = record();
  ASSERT_TRUE(config.write_config_file()) << config.write_error();
  // The whole file is compared, so the order of sections and keys counts too. The apostrophe in
  // Velmor's Help has to be escaped, because the list items stand in single quotes.
  EXPECT_EQ(testing::read_file(installer_record()),
            "[Settings]\n"
            "local_install = True\n"
            "destination_dir = " + target() + "\n"
            "installer_dir = /src\n"
            "remove_temp = False\n"
            "temporary_dir = /tmp/x\n"
            "allow_feedback = False\n"
            "\n"
            "[lumetra]\n"
            "product_name = Lumetra 12.1\n"
            "version = 12.1\n"
            "build = 177\n"
            "instanceguid = " + target() + "/lumetra/linux/instanceguid.txt\n"
            "install_date = 2024-05-17\n"
            "components = ['Lumetra Software', 'Velmor\\'s Help']\n"
            "\n"
            "[devices]\n"
            "product_name = Devices\n"
            "version = 12.1\n"
            "build = 177\n"
            "install_date = 2024-05-17\n"
            "components = []\n"
            "\n");
  EXPECT_THAT(testing::read_file(installer_record()), Not(HasSubstr("secret")));
  EXPECT_FALSE(fs::exists(exe_record())) << "written beside the executable as well";
}

TEST_F(InstallationRecord, WithoutAnInstallerDirectoryTheRecordGoesBesideTheExecutable) {
  auto config = record();
  // The record's path as the (Linux) run writes it, below the host paths of the directories.
  EXPECT_EQ(config.get_ini_file(), exe() + "/" + INI_FILE);
  fs::create_directories(dir / "target" / "installer");
  // The same object now gives another path: the directory is looked for at each call, not once at
  // construction.
  EXPECT_EQ(config.get_ini_file(), target() + "/installer/" + INI_FILE);
  ASSERT_TRUE(config.write_config_file()) << config.write_error();
  EXPECT_TRUE(fs::exists(installer_record()));
}

TEST_F(InstallationRecord, ProgramFolderIsWrittenOnWindowsOnly) {
  for (const char* platform : {"linux", "windows"}) {
    Options o;
    o.platform = platform;
    o.program_folder = "Velmor 12.1 Build 177";
    InstallationConfigData config(o);
    // Fills the Settings section in memory only, so the check needs no file and no directories.
    config.set_installation_settings();
    EXPECT_EQ(config.data.get(SECTION, "program_folder"),
              std::string(platform) == "windows" ? std::optional<std::string>("Velmor 12.1 Build 177")
                                                 : std::nullopt)
        << platform;
  }
}

TEST_F(InstallationRecord, ProductWhoseMarkerIsGoneIsPrunedAndDroppedFromTheNextWrite) {
  // Only this marker exists; the one named in the sylvar section is never created.
  touch("lumetra/linux/instanceguid.txt");
  fs::create_directories(dir / "target" / "installer");
  dir.write("target/installer/velmor_installer.ini",
            "[Settings]\ndestination_dir = " + target() + "\n\n"
            "[lumetra]\ninstanceguid = " + target() + "/lumetra/linux/instanceguid.txt\n"
            "version = 12.1\n\n"
            "[sylvar]\ninstanceguid = " + target() + "/lumetra/sylvar/bin/instanceguid.txt\n"
            "version = 12.1\n\n");
  auto config = record();
  ASSERT_TRUE(config.read_config_file(installer_record().string()));
  EXPECT_THAT(config.get_installed_product(), ElementsAre("lumetra"));
  EXPECT_FALSE(config.data.has_section("sylvar"));
  // The file on disk still holds [sylvar] at this point, and a write takes over sections from
  // there, so the dropped product must not come back by that way.
  ASSERT_TRUE(config.write_config_file()) << config.write_error();
  const std::string written = testing::read_file(installer_record());
  EXPECT_THAT(written, HasSubstr("[lumetra]"));
  EXPECT_THAT(written, Not(HasSubstr("[sylvar]")));
}

TEST_F(InstallationRecord, SectionsWithoutInstanceguidUseTheFixedMarkers) {
  // lumetra is kept because its fixed marker exists. orvikeds has a fixed marker that is not
  // there, and programmer's None reads as absent and leads to a fixed marker that is missing too,
  // so both sections are dropped.
  touch("lumetra/linux/instanceguid.txt");
  const std::string text =
      "[Settings]\nlocal_install = True\n\n[lumetra]\nversion = 10.0\n\n"
      "[orvikeds]\nversion = 10.0\n\n[devices]\nversion = 10.0\n\n"
      "[programmer]\ninstanceguid = None\n\n";
  dir.write("record.ini", text);
  auto config = record();
  config.read_config_file((dir / "record.ini").string());
  EXPECT_THAT(config.get_installed_product(), ElementsAre("lumetra"));
  // "devices" has no fixed marker, so whether it is installed cannot be checked:
  // its section is kept, not lost from the next record.
  EXPECT_THAT(config.data.section_names(), ElementsAre("Settings", "lumetra", "devices"));

  // Without a target directory the fixed markers cannot be looked for: nothing
  // is reported and nothing is dropped.
  options.target_dir.reset();
  auto unknown = record();
  unknown.read_config_file((dir / "record.ini").string());
  EXPECT_THAT(unknown.get_installed_product(), IsEmpty());
  // All five sections are still there: Settings, lumetra, orvikeds, devices and programmer.
  EXPECT_EQ(unknown.data.sections().size(), 5u);
}

TEST_F(InstallationRecord, SectionsThatNameNoProductAreNeverInstalledProducts) {
  touch("lumetra/linux/instanceguid.txt");
  // Each section names the same existing marker file, so only the section's name can decide
  // whether it counts as a product.
  const std::string marker = "instanceguid = " + target() + "/lumetra/linux/instanceguid.txt\n\n";
  dir.write("record.ini", "[lumetra]\n" + marker + "[lumetra/..]\n" + marker + "[..]\n" + marker +
                              "[retired_product]\n" + marker);
  // Without a catalogue: plain keys only. With one: its products (and the fixed
  // markers' products of older releases) only.
  auto plain = record();
  plain.read_config_file((dir / "record.ini").string());
  EXPECT_THAT(plain.get_installed_product(), ElementsAre("lumetra", "retired_product"));
  const Parser catalogue(std::string(R"(<installer><product key="lumetra" name="L"/></installer>)"));
  // The options hold a plain pointer, so the catalogue has to stay alive while a record made from
  // them is read.
  options.doc = &catalogue;
  auto known = record();
  known.read_config_file((dir / "record.ini").string());
  // retired_product is a plain key but is neither in the catalogue nor among the fixed markers, so
  // it no longer counts.
  EXPECT_THAT(known.get_installed_product(), ElementsAre("lumetra"));
  // Passed over, not dropped: the record keeps what it held.
  EXPECT_EQ(known.data.sections().size(), 4u);
}

TEST_F(InstallationRecord, SectionWhoseMarkerCannotBeFormedSurvivesTheNextWrite) {
  touch("lumetra/linux/instanceguid.txt");
  fs::create_directories(dir / "target" / "installer");
  dir.write("target/installer/velmor_installer.ini",
            "[Settings]\ndestination_dir = " + target() + "\n\n"
            "[lumetra]\nversion = 12.1\n\n"
            "[devices]\nproduct_name = Device Support\ncomponents = ['Family A']\n\n");
  auto config = record();
  ASSERT_TRUE(config.read_config_file(installer_record().string()));
  EXPECT_THAT(config.get_installed_product(), ElementsAre("lumetra"));
  ASSERT_TRUE(config.write_config_file()) << config.write_error();
  // A second object reads the file back, so the check covers what was written and not what the
  // first object still held in memory.
  auto again = record();
  ASSERT_TRUE(again.read_config_file(installer_record().string()));
  EXPECT_THAT(again.get_components("devices"), ElementsAre("Family A"));
}

TEST_F(InstallationRecord, InstanceguidPath) {
  dir.write("record.ini",
            "[lumetra]\ninstanceguid = /elsewhere/lumetra/linux/instanceguid.txt\n\n"
            "[sylvar]\nversion = 12.1\n\n[devices]\nversion = 12.1\n\n");
  auto config = record();
  config.read_config_file((dir / "record.ini").string());
  // A path stored in the record wins over the fixed marker, even when it lies outside the target
  // directory.
  EXPECT_EQ(config.get_instanceguid_path("lumetra"), "/elsewhere/lumetra/linux/instanceguid.txt");
  EXPECT_EQ(config.get_instanceguid_path("sylvar"), target() + "/lumetra/sylvar/bin/instanceguid.txt");
  // The second argument takes the place of the target directory for a fixed marker.
  EXPECT_EQ(config.get_instanceguid_path("sylvar", std::string("/inst")),
            "/inst/lumetra/sylvar/bin/instanceguid.txt");
  // Without a stored path or a fixed marker the result is an empty string.
  EXPECT_EQ(config.get_instanceguid_path("devices"), "");
  // The record has no section for this product, and its fixed marker path is formed all the same.
  EXPECT_EQ(config.get_instanceguid_path("travik_ve"), target() + "/travik_ve/linuxvloem/instanceguid.txt");

  Options windows;
  windows.platform = "windows";
  windows.target_dir = "C:\\Velmor";
  InstallationConfigData on_windows(windows);
  // On Windows the fixed path uses another directory name as well as backslashes. The method only
  // forms the path, so nothing has to exist there.
  EXPECT_EQ(on_windows.get_instanceguid_path("travik_ve"),
            "C:\\Velmor\\travik_ve\\win32vloem\\instanceguid.txt");
}

TEST_F(InstallationRecord, UpdateModeAppendsNewPackagesAndSetsTheDate) {
  fs::create_directories(dir / "target" / "installer");
  dir.write("target/installer/velmor_installer.ini",
            "[lumetra]\nproduct_name = Lumetra 12.0\nversion = 12.0\nbuild = 100\n"
            "install_date = 2020-01-01\ncomponents = [u'Lumetra Software']\n\n");
  options.update_mode = true;
  // Three kinds of entry: lumetra is in the record already and gains only Help, since its first
  // package is listed there; sylvar has no packages and gets no section; programmer is new and
  // gets a full section with the current version.
  options.install_dict = {
      entry("lumetra", "Lumetra 12.1 - installed", "lumetra/linux/instanceguid.txt",
            {"Lumetra Software", "Help"}),
      entry("sylvar", "Sylvar", "lumetra/sylvar/bin/instanceguid.txt", {}),  // nothing selected
      entry("programmer", "Programmer", "luprogrammer/bin/instanceguid.txt", {"Programmer"}),
  };
  auto config = record();
  ASSERT_TRUE(config.write_config_file()) << config.write_error();

  auto back = record();
  back.read_config_file(installer_record().string());
  EXPECT_THAT(back.get_components("lumetra"), ElementsAre("Lumetra Software", "Help"));
  EXPECT_EQ(back.data.get("lumetra", "install_date"), kToday);
  EXPECT_EQ(back.data.get("lumetra", "product_name"), "Lumetra 12.0");  // other keys stay
  EXPECT_EQ(back.data.get("lumetra", "version"), "12.0");
  EXPECT_FALSE(back.data.has_section("sylvar"));
  EXPECT_THAT(back.get_components("programmer"), ElementsAre("Programmer"));
  EXPECT_EQ(back.data.get("programmer", "version"), "12.1");
  // The u prefix of the old list is gone, because the whole list is written anew once a package
  // has been added.
  EXPECT_THAT(testing::read_file(installer_record()),
              HasSubstr("components = ['Lumetra Software', 'Help']\n"));
}

TEST_F(InstallationRecord, ComponentsInEveryForm) {
  dir.write("record.ini",
            "[a]\ncomponents = [u'Lumetra Software', u\"Velmor's Help\"]\n"
            "[b]\ncomponents = ['Lumetra Software'\n"
            "[c]\ncomponents = None\n"
            "[d]\nversion = 1\n");
  auto config = record();
  config.read_config_file((dir / "record.ini").string());
  // The u prefix and both kinds of quotes are accepted, so an apostrophe can stand unescaped in an
  // item in double quotes.
  EXPECT_THAT(config.get_components("a"), ElementsAre("Lumetra Software", "Velmor's Help"));
  // A list without its closing bracket gives no items at all, not the ones that could still be
  // read.
  EXPECT_THAT(config.get_components("b"), IsEmpty());
  EXPECT_THAT(config.get_components("c"), IsEmpty());
  EXPECT_THAT(config.get_components("d"), IsEmpty());
  EXPECT_THAT(config.get_components("missing"), IsEmpty());
}

TEST_F(InstallationRecord, MergeKeepsUntouchedSectionsAndTakesSettingsOnlyWhenMissing) {
  dir.write("old.ini",
            "[Settings]\nlocal_install = False\ndestination_dir = /old\nproxy_pass = cGFzcw==\n\n"
            "[lumetra]\nversion = 12.0\ncomponents = ['Old']\n\n"
            "[sylvar]\nversion = 12.0\nproxy_pass = x\ncomponents = ['Sylvar']\n\n");
  // The in-memory record has its own Settings and lumetra: they win.
  auto with_settings = record();
  with_settings.data.set(SECTION, "destination_dir", "/new");
  with_settings.data.set("lumetra", "version", "12.1");
  // Sections are taken whole or not at all: lumetra is in memory, so the old components = ['Old']
  // is not added to it. sylvar is missing in memory and is copied, but without its proxy_pass,
  // which is left out in any section.
  ASSERT_TRUE(with_settings.merge_config_data((dir / "old.ini").string()));
  EXPECT_EQ(with_settings.data.to_text(),
            "[Settings]\ndestination_dir = /new\n\n"
            "[lumetra]\nversion = 12.1\n\n"
            "[sylvar]\nversion = 12.0\ncomponents = ['Sylvar']\n\n");

  // Without Settings in memory the old ones are taken, but not the password.
  auto without_settings = record();
  ASSERT_TRUE(without_settings.merge_config_data((dir / "old.ini").string()));
  EXPECT_EQ(without_settings.data.get(SECTION, "destination_dir"), "/old");
  EXPECT_EQ(without_settings.data.get(SECTION, "local_install"), "False");
  EXPECT_EQ(without_settings.data.get(SECTION, "proxy_pass"), std::nullopt);
  // With nothing in memory the old lumetra section comes over complete, including its components.
  EXPECT_EQ(without_settings.data.get("lumetra", "components"), "['Old']");
}

TEST_F(InstallationRecord, OldBase64PasswordIsReadButNeverWrittenAgain) {
  dir.write("exe/velmor_installer.ini",
            "[Settings]\nproxy_host = proxy:3128\nproxy_user = alice\nproxy_pass = czNjcjN0IQ==\n\n");
  fs::create_directories(dir / "target" / "installer");
  auto config = record();
  ASSERT_TRUE(config.read_config_file());
  EXPECT_EQ(options.proxypass, "s3cr3t!");
  // The getter returns the decoded text too, so a caller never has to decode the stored form
  // itself.
  EXPECT_EQ(config.get_config_data(SECTION, "proxy_pass"), "s3cr3t!");
  options.target_dir = target();  // the record named no destination
  ASSERT_TRUE(config.write_config_file()) << config.write_error();
  // Both the key and the two forms of its value, encoded and plain, must be missing from the file,
  // while the user name beside them stays.
  const std::string written = testing::read_file(installer_record());
  EXPECT_THAT(written, HasSubstr("proxy_user = alice"));
  EXPECT_THAT(written, Not(HasSubstr("proxy_pass")));
  EXPECT_THAT(written, Not(HasSubstr("czNjcjN0IQ")));
  EXPECT_THAT(written, Not(HasSubstr("s3cr3t")));
}

// Four characters carry three bytes, and each "=" at the end takes one away: eight characters give
// 4 bytes with two of them, 5 with one and 6 with none. The refused texts include wrong lengths,
// "=" in the middle and data after the padding.
TEST(Base64, DecodesStandardBase64AndRefusesAnythingElse) {
  EXPECT_EQ(decode_base64("cGFzcw=="), "pass");
  EXPECT_EQ(decode_base64("cGFzczE="), "pass1");
  EXPECT_EQ(decode_base64("cGFzczEy"), "pass12");
  EXPECT_EQ(decode_base64(""), "");
  // OpenSSL alone takes "-" as the end of the data and skips blanks; neither is
  // Base64, so neither may hand back part of a password.
  for (const char* bad : {"cGFzcw", "cGFzcw=", "cGF*cw==", "not base64!", "====", "cG=zcw==", "cGFz-xxx",
                          "-AAA", "cGF\nczE=", "cGF zcw=", "cGFzc===", "cGFzcw==cGFz", "cGFzcw==AAAA"})
    EXPECT_EQ(decode_base64(bad), std::nullopt) << bad;
}

TEST_F(InstallationRecord, InvalidBase64PasswordReadsAsAbsent) {
  dir.write("exe/velmor_installer.ini", "[Settings]\nproxy_pass = plain text!\n");
  auto config = record();
  config.read_config_file();
  // A value that cannot be decoded is not handed on as raw text: the option stays unset and the
  // getter returns nothing.
  EXPECT_EQ(options.proxypass, std::nullopt);
  EXPECT_EQ(config.get_config_data(SECTION, "proxy_pass"), std::nullopt);
}

TEST_F(InstallationRecord, ExistingVersionAndBuild) {
  struct Case {
    const char* text;
    const char* version;
    const char* build;
  };
  // Sections are taken in order until both values are known. In the second case a gives the
  // version and b the build, so c is not used. In the third no version ever appears, so the search
  // goes on and the later build, 60, replaces 50.
  const Case cases[] = {
      {"[Settings]\n[lumetra]\nversion = 12.1\nbuild = 177\n[sylvar]\nversion = 9\nbuild = 9\n",
       "12.1", "177"},
      {"[a]\nversion = 11.0\n[b]\nbuild = 50\n[c]\nversion = 9\nbuild = 9\n", "11.0", "50"},
      {"[a]\nbuild = 50\n[b]\nbuild = 60\n", "", "60"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    dir.write("record.ini", c.text);
    auto config = record();
    config.read_config_file((dir / "record.ini").string());
    EXPECT_EQ(config.get_existing_install_ver_and_build_num(),
              std::make_pair(std::string(c.version), std::string(c.build)))
        << c.text;
  }
}

TEST_F(InstallationRecord, TestConfigurationIsReadWhenItExists) {
  dir.write("test.ini", "[destination_page]\nDestination_Dir = /opt/test\nnext = 1\n");
  auto config = record();
  // An absent file also gives true, so the result does not tell whether anything was read; the
  // empty data does.
  EXPECT_TRUE(config.read_test_config_file((dir / "absent.ini").string()));
  EXPECT_TRUE(config.data.sections().empty());
  EXPECT_TRUE(config.read_test_config_file((dir / "test.ini").string()));
  EXPECT_EQ(config.get_config_data("destination_page", "destination_dir"), "/opt/test");
  EXPECT_EQ(config.get_config_data("destination_page", "NEXT"), "1");
}

TEST_F(InstallationRecord, TestConfigurationKeysCountByTheirPresenceAlone) {
  dir.write("test.ini", "[license_page]\nlicense_agreement = True\nnext\n\n[summary_page]\nexit\n");
  auto config = record();
  EXPECT_TRUE(config.read_test_config_file((dir / "test.ini").string()));
  // The line next has no separator and is kept as a key with an empty value. Empty and absent are
  // different results here, and a caller can test for the key alone.
  EXPECT_EQ(config.data.get("license_page", "next"), "");
  EXPECT_EQ(config.data.get("summary_page", "exit"), "");
  EXPECT_EQ(config.get_config_data("license_page", "license_agreement"), "True");

  // In an installation record the same line is damage and is skipped.
  dir.write("record.ini", "[lumetra]\nversion = 12.1\nnext\n");
  auto record_config = record();
  record_config.read_config_file((dir / "record.ini").string());
  // This tests the optional itself: an empty value would count as present and fail the check.
  EXPECT_FALSE(record_config.data.get("lumetra", "next"));
  EXPECT_EQ(record_config.data.get("lumetra", "version"), "12.1");
}

// Bad records are read without harm: what can be kept is kept and the rest is
// reported.
TEST_F(InstallationRecord, BadRecordsAreReadAround) {
  struct Case {
    const char* name;
    std::string text;
    // Runs after the read, with the object for its sections and problems and with the options it
    // may have changed.
    std::function<void(InstallationConfigData&, const Options&)> check;
  };
  const Case cases[] = {
      {"garbage lines",
       "\x01\x02 binary junk\n[Settings\nlocal_install = False\n[Settings]\n%%%%\n"
       "temporary_dir = /data/dl\n",
       [](InstallationConfigData& c, const Options& o) {
         EXPECT_TRUE(o.local_install) << "the key under the broken header belongs nowhere";
         EXPECT_EQ(o.temp_dir, "/data/dl");
         EXPECT_EQ(c.read_problems().size(), 4u);
       }},
      {"broken list literal",
       "[Settings]\n[lumetra]\ncomponents = ['Lumetra Software', 'Help'\n",
       [](InstallationConfigData& c, const Options&) {
         EXPECT_THAT(c.get_components("lumetra"), IsEmpty());
       }},
      {"non-UTF-8 byte",
       "[Settings]\ndestination_dir = /opt/caf\xE9\n[lumetra]\ncomponents = ['caf\xE9']\n",
       [](InstallationConfigData& c, const Options& o) {
         // The byte is passed through unchanged, in a plain value as well as in a list item; no
         // conversion or replacement takes place.
         EXPECT_EQ(o.target_dir, "/opt/caf\xE9");
         EXPECT_THAT(c.get_components("lumetra"), ElementsAre("caf\xE9"));
       }},
      {"section without keys", "[Settings]\n[lumetra]\n[sylvar]\nversion = 12.1\n",
       [](InstallationConfigData& c, const Options&) {
         EXPECT_THAT(c.data.section_names(), ElementsAre("Settings", "lumetra", "sylvar"));
         EXPECT_THAT(c.get_components("lumetra"), IsEmpty());
         // lumetra has no keys to offer, so the search goes on to the next section.
         EXPECT_EQ(c.get_existing_install_ver_and_build_num().first, "12.1");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    dir.write("exe/velmor_installer.ini", c.text);
    // Reading changes the shared options, so each case starts from the same values. With true set
    // here, a False wrongly taken from below the broken header would show.
    options.local_install = true;
    options.temp_dir.reset();
    options.target_dir = target();
    auto config = record();
    EXPECT_TRUE(config.read_config_file());
    c.check(config, options);
  }
}

// A record of more than the reader's limit: its beginning is used, but it is never
// rewritten, since the rewrite would lose what was not read.
TEST_F(InstallationRecord, HugeRecordIsReadInPartAndNeverReplaced) {
  fs::create_directories(dir / "target" / "installer");
  {
    std::ofstream out(installer_record(), std::ios::binary);
    out << "[Settings]\ntemporary_dir = /data/dl\n\n";
    // Counts only the sections written here, so together with the Settings text the file is sure
    // to be over the limit.
    for (size_t i = 0, size = 0; size <= INI_MAX_FILE_SIZE; ++i) {
      const std::string s = "[p" + std::to_string(i) + "]\nversion = 12.1\n\n";
      out << s;
      size += s.size();
    }
  }
  const auto before = fs::file_size(installer_record());
  auto config = record();
  EXPECT_TRUE(config.update_options_with_config_data(installer_record().string()));
  // Settings stands at the start of the file, so it lies inside the part that is read.
  EXPECT_EQ(options.temp_dir, "/data/dl");
  EXPECT_THAT(config.read_problems().back(), HasSubstr("file larger than"));

  auto writer = record();
  // The writer has to take over the sections of the existing record, and it stops when it cannot
  // read that record whole.
  EXPECT_FALSE(writer.write_config_file());
  EXPECT_THAT(writer.write_error(), HasSubstr("cannot read the existing installation record"));
  EXPECT_EQ(fs::file_size(installer_record()), before);
}

// Each test starts with an old record in place and a large new selection, makes the write fail in
// its own way, and then expects the old file byte for byte. Tests that need a process of their own
// use in_child() and judge by its exit status.
class RecordWriteFailure : public InstallationRecord {
 protected:
  const std::string old_record =
      "[Settings]\ndestination_dir = /old\n\n[lumetra]\nversion = 12.0\n\n";

  void SetUp() override {
    fs::create_directories(dir / "target" / "installer");
    dir.write("target/installer/velmor_installer.ini", old_record);
    // A record big enough to need many writes.
    for (int i = 0; i < 500; ++i) {
      // Ten titles of 15 characters make a list of about 190 bytes, so 500 products give some
      // 95,000 bytes for the lists alone, well above the first 64 KiB after which one test kills
      // the writer.
      std::vector<std::string> titles;
      for (int j = 0; j < 10; ++j) titles.push_back("Package title " + std::to_string(j));
      options.install_dict.push_back(entry("p" + std::to_string(i), "Product",
                                           "p/instanceguid.txt", titles));
    }
  }

#ifndef _WIN32
  // Runs `child` in a child process and returns its wait status.
  static int in_child(const std::function<int()>& child) {
    const pid_t pid = fork();
    // _exit() ends the child at once, without exit handlers and without flushing its copies of the
    // parent's output buffers. Test failures inside the child would not reach the parent, so the
    // result travels as a number: 0 is the expected failure, 1 a write that succeeded, 2 a wrong
    // message and 10 a set-up that failed.
    if (pid == 0) _exit(child());
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }
#endif

  std::vector<std::string> installer_dir_entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir / "target" / "installer"))
      names.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, and the callers compare by position.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Compares the bytes first and then reads the record through a new object, so it is shown to be
  // usable as well as unchanged.
  void expect_old_record_intact() {
    EXPECT_EQ(testing::read_file(installer_record()), old_record);
    auto reader = record();
    EXPECT_TRUE(reader.read_config_file(installer_record().string()));
    EXPECT_EQ(reader.get_install_directory(), "/old");
  }
};

// A run without the rights to write, killed in the middle, or stopped by a full disk:
// child processes with fork() and resource limits, which only Linux has.
#ifndef _WIN32
TEST_F(RecordWriteFailure, UnwritableInstallerDirectory) {
  // As root the permission bits do not stop a writer, so the writer runs as an
  // unprivileged user in a child process.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
  // Takes the write permission from the directory, so no new file can be created beside the
  // record.
  fs::permissions(dir / "target" / "installer",
                  fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const int status = in_child([&] {
    // The group is changed first, because after setuid() the process no longer has the right to
    // change it.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 10;
    auto config = record();
    if (config.write_config_file()) return 1;
    return config.write_error().find("Permission denied") != std::string::npos ? 0 : 2;
  });
  // Given back before the checks, since a run without root rights could not delete the files in
  // this directory otherwise.
  fs::permissions(dir / "target" / "installer", fs::perms::owner_write, fs::perm_options::add);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_old_record_intact();
  EXPECT_THAT(installer_dir_entries(), ElementsAre(INI_FILE));
}

TEST_F(RecordWriteFailure, WriterKilledInTheMiddleLeavesTheOldRecord) {
  const int status = in_child([&] {
    auto config = record();
    // SIGKILL cannot be caught, so no clean-up code of the writer runs after this point.
    config.write_progress_hook = [](size_t) { raise(SIGKILL); };
    config.write_config_file();
    return 3;  // not reached
  });
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
  expect_old_record_intact();
  // The half-written file is the writer's own, beside the record.
  const auto names = installer_dir_entries();
  ASSERT_EQ(names.size(), 2u);
  // The leading dot sorts before the record's own name, so the leftover comes first.
  EXPECT_THAT(names[0], HasSubstr(".velmor_installer.ini.new-"));
  // The hook first ran when 64 KiB had been written, so exactly that much is in the leftover,
  // while the record itself was not touched.
  EXPECT_EQ(fs::file_size(dir / "target" / "installer" / names[0]), 64u * 1024);

  // The leftover does not stand in the way of the next writer.
  auto config = record();
  ASSERT_TRUE(config.write_config_file()) << config.write_error();
  auto back = record();
  back.read_config_file(installer_record().string());
  // p499 is the last of the 500 products, so finding its ten packages shows that the record was
  // written to its end.
  EXPECT_THAT(back.get_components("p499"), ::testing::SizeIs(10));
  // lumetra is not in the new selection; its section comes from the old record on disk, which the
  // write took over.
  EXPECT_EQ(back.data.get("lumetra", "version"), "12.0");
}

// A full disk, as the writer sees it: writes fail part-way (here through a file
// size limit, which needs no special file system).
TEST_F(RecordWriteFailure, WriteFailingPartWay) {
  const int status = in_child([&] {
    // By default, going over the size limit ends the process with this signal. Ignored, the write
    // call fails with an error instead, which the writer can report.
    signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes are far less than the record needs, so the write breaks off part-way. The limit
    // applies to the child alone, and the parent can still write.
    const rlimit limit{4096, 4096};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    auto config = record();
    if (config.write_config_file()) return 1;
    return config.write_error().find("cannot write") != std::string::npos ? 0 : 2;
  });
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  expect_old_record_intact();
  // A writer that lives on after the failure removes its unfinished file, unlike the one that was
  // killed.
  EXPECT_THAT(installer_dir_entries(), ElementsAre(INI_FILE));
}
#endif

TEST_F(RecordWriteFailure, ValueThatWouldBreakTheSyntax) {
  // The line break would make the rest of the value read back as a section header, so the text is
  // refused and the error names the key. No new file may be left behind.
  options.installer_dir = "/src\n[lumetra]";
  auto config = record();
  EXPECT_FALSE(config.write_config_file());
  EXPECT_THAT(config.write_error(), HasSubstr("installer_dir"));
  expect_old_record_intact();
  EXPECT_THAT(installer_dir_entries(), ElementsAre(INI_FILE));
}

// The Windows record flow on the simulated machine: drive paths of the record and of the
// markers are read and written below the sandbox, and stay in Windows form in the record.
TEST(InstallationRecordOnWindows, ReadsPrunesAndWritesThroughDrivePaths) {
  testing::TempDir dir;
  // Paths such as C:\Velmor lead to drives/C/Velmor below the temporary directory, which is where
  // the test prepares its files.
  const platform::Context windows = platform::simulated_windows_context(dir.str(), {});
  Options options;
  options.platform = "windows";
  options.exe_dir = "D:\\setup";
  options.target_dir = "C:\\Velmor";
  options.version = "12.1";
  options.build = "177";
  fs::create_directories(dir / "drives/D/setup");
  // With this directory in place the record belongs below the target, not in D:\setup.
  fs::create_directories(dir / "drives/C/Velmor/installer");
  // Neither section of the record names an instanceguid, so the fixed markers decide, and only
  // this one exists.
  dir.write("drives/C/Velmor/travik_ve/win32vloem/instanceguid.txt", "{guid}\n");
  dir.write("drives/C/Velmor/installer/velmor_installer.ini",
            "[travik_ve]\nproduct_name = Travik VE\nversion = 12.0\n\n"
            "[sylvar]\nproduct_name = Sylvar\nversion = 12.0\n\n");

  InstallationConfigData record(options, windows);
  ASSERT_TRUE(record.read_config_file("C:\\Velmor\\installer\\velmor_installer.ini"));
  EXPECT_THAT(record.get_installed_product(), ElementsAre("travik_ve"));  // sylvar's marker is gone
  EXPECT_EQ(record.get_ini_file(), "C:\\Velmor\\installer\\velmor_installer.ini");
  ASSERT_TRUE(record.write_config_file()) << record.write_error();

  // Read through the host path, to show that the write through the drive path reached the same
  // file.
  const std::string written = testing::read_file(dir / "drives/C/Velmor/installer/velmor_installer.ini");
  EXPECT_THAT(written, HasSubstr("[travik_ve]"));
  EXPECT_THAT(written, Not(HasSubstr("[sylvar]")));
  // The record keeps the drive form; a sandbox path in it would be of no use to a later run on
  // Windows.
  EXPECT_THAT(written, HasSubstr("destination_dir = C:\\Velmor"));
  EXPECT_FALSE(fs::exists(dir / "drives/D/setup" / INI_FILE));
}

}  // namespace
}  // namespace velmor
