/*
 * Runs the system header through a ConsoleLogger and a log file on disk and compares the two
 * outputs, which are not the same. The console shows the whole text, while a message sent without
 * the file waits in the logger's queue, reaches the log with the next message that carries the
 * file, and gains an extra newline there. The fixture tests describe Linux and Windows machines by
 * hand, so the expected lines do not depend on the host. The table at the end checks when the
 * known issues text appears, on the console alone.
 */
#include "engine/log/sysinfo_header.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/platform/log_file.h"
#include "support/temp_dir.h"

#include "support/fake_context.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;

const std::string KNOWN_ISSUES =
    "\nKnown Issues:\n------------------\nFor installation under path with spaces, Video IP is "
    "expected not to work. Additionally, Orvik EDS may also be limited in functionality with "
    "several minor issues.\n";

const Parser& catalogue() {
  // Parsed on the first call and shared by later ones. The key sylvar is absent, which makes the
  // network run fall back to the title of its entry.
  static const Parser parser(R"(<catalogue>
      <product key="lumetra" name="Lumetra Design Suite"/>
      <product key="lumetra_free" name="Lumetra Design Suite Web Edition"/>
      <product key="orvikeds" name="Orvik EDS"/>
      <product key="travik_ve" name="Travik Verification Edition"/>
    </catalogue>)");
  return parser;
}

// 5 March 2024 09:07:03 in the machine's own time zone.
std::time_t morning() {
  std::tm t{};
  // std::tm counts years from 1900 and months from zero, so 124 is 2024 and 2 is March.
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 3;
  // A negative value lets mktime work out whether daylight saving time applies; a fixed 0 or 1
  // could shift the hour in some zones and break the expected 09:07:03.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

platform::SystemDescription linux_machine() {
  platform::SystemDescription s;
  s.platform_word = "linux";
  s.distribution = "Debian GNU/Linux 12 bookworm";
  s.platform_info = "Linux-6.1.0-18-amd64-x86_64-with-glibc2.36";
  s.libc = "glibc 2.36";
  s.kernel_release = "6.1.0-18-amd64";
  s.processor = "x86_64";
  return s;
}

platform::SystemDescription windows_machine() {
  platform::SystemDescription s;
  s.platform_word = "windows";
  s.windows_version = "10.0.19045";
  s.windows_os_version = {"10", "10.0.19045", "SP0", "Multiprocessor Free"};
  s.processor = "Intel64 Family 6 Model 158 Stepping 10, GenuineIntel";
  return s;
}

// An empty title is enough where the catalogue knows the product, as its name is printed instead.
InstallSelectionEntry entry(std::string product, std::string title = "") {
  InstallSelectionEntry e;
  e.product = std::move(product);
  e.title = std::move(title);
  return e;
}

// Member order matters: logger writes to console and log_path is built from dir, so both must be
// constructed earlier, and file is destroyed before the directory that holds it.
struct HeaderFixture : ::testing::Test {
  TempDir dir;
  std::ostringstream console;
  ConsoleLogger logger{false, console, testing::context_with_environment({})};
  Options options;
  std::unique_ptr<LogFile> file;
  std::string log_path = (dir / "velmor_installer_21.1.log").string();

  void SetUp() override {
    auto opened = LogFile::open(log_path);
    // A failed ASSERT_TRUE ends SetUp, and GoogleTest then leaves out the test body, so write does
    // not run without an open file.
    ASSERT_TRUE(opened.file) << opened.error;
    file = std::move(opened.file);
    options.velmor_installer_version = "21.1.0";
    options.version = "21.1";
    options.build = "100";
  }
  // Tests set their options first and then call this; the time is fixed so that the date line can
  // be compared literally.
  void write(const platform::SystemDescription& system) {
    log_sysinfo_header(logger, options, file.get(), system, catalogue(), morning());
  }
  std::string log() const { return testing::read_file(log_path); }
};

TEST_F(HeaderFixture, LinuxNetworkRunWithFamilies) {
  options.platform = "linux";
  options.local_install = false;
  options.target_dir = "/opt/velmor";
  options.temp_dir = "/tmp/velmor";
  options.remove_temp = true;
  // Uneven blanks around the commas: each name has to come out trimmed.
  options.families = " cyclone_v, arria_10 ,max10";
  options.install_dict = {entry("lumetra", "Lumetra Design Suite - installed"),
                          entry("sylvar", "Sylvar DSP Builder")};
  write(linux_machine());

  const std::string logged =
      "Velmor Installer Version : 21.1.0\n"
      "Product                  : Tavrel 21.1 Build 100\n"
      "Current date             : Tue Mar  5 09:07:03 2024\n"
      "System Info              : linux (Debian GNU/Linux 12 bookworm)\n"
      "Platform                 : Linux-6.1.0-18-amd64-x86_64-with-glibc2.36\n"
      "Base distribution        : -\n"
      "GLIBC                    : glibc 2.36\n"
      "Kernel                   : 6.1.0-18-amd64\n"
      "Processor                : x86_64\n"
      "Destination folder       : /opt/velmor\n"
      "Temporary files          : /tmp/velmor\n"
      "Temporary files will be deleted after installation.\n"
      "\nSelected Features:\n"
      "------------------\n"
      "* Lumetra Design Suite\n"  // the catalogue's name, not the title with its suffix
      "* Sylvar DSP Builder\n";   // not in the catalogue: the entry's title
  const std::string families =
      "\nSelected families:\n"
      "------------------\n"
      "* cyclone_v\n"
      "* arria_10\n"
      "* max10\n";
  EXPECT_EQ(console.str(), " \n" + logged + families + " \n");
  // The first line waited in the queue; the family lines and the last line still wait
  // and reach the log with the next message that comes with the file.
  EXPECT_EQ(log(), " \n\n" + logged);
  // Six messages were sent without the file: two for the heading, one per family and the closing
  // line.
  EXPECT_THAT(logger.msg_queue(),
              ElementsAre("\nSelected families:\n", "------------------\n", "* cyclone_v\n",
                          "* arria_10\n", "* max10\n", " \n"));
  // Passing the file flushes the queue first, in order. A queued message already ends in a newline
  // and gets another, so blank lines appear between the families, while "next" gets just one.
  logger.info("next", Header::no, file.get());
  EXPECT_EQ(log(), " \n\n" + logged +
                       "\nSelected families:\n\n------------------\n\n* cyclone_v\n\n"
                       "* arria_10\n\n* max10\n\n \n\nnext\n");
}

TEST_F(HeaderFixture, LinuxFactsThatCouldNotBeDetermined) {
  options.platform = "linux";
  auto machine = linux_machine();
  // The two missing facts are treated differently: without a distribution the brackets disappear,
  // without platform information an error text takes the value's place.
  machine.distribution.reset();
  machine.platform_info.reset();
  machine.base_distribution = "Debian 12 bookworm";
  write(machine);
  EXPECT_THAT(console.str(), HasSubstr("\nSystem Info              : linux\n"));
  EXPECT_THAT(console.str(),
              HasSubstr("\nPlatform                 : (Error: Failed to get platform info "
                        "from release file)\n"));
  EXPECT_THAT(console.str(), HasSubstr("\nBase distribution        : Debian 12 bookworm\n"));
  // A local installation has no temporary files line.
  EXPECT_THAT(console.str(), Not(HasSubstr("Temporary files   ")));
  EXPECT_THAT(console.str(), HasSubstr("Temporary files will be preserved after installation.\n"));
}

TEST_F(HeaderFixture, WindowsRunUnderAPathWithBlanks) {
  options.platform = "windows";
  options.target_dir = "C:\\Program Files\\Velmor";
  options.program_folder = "Velmor Tavrel 21.1";
  options.families = "cyclone_v";
  options.install_dict = {entry("lumetra")};
  write(windows_machine());

  const std::string logged =
      "Velmor Installer Version : 21.1.0\n"
      "Product                  : Tavrel 21.1 Build 100\n"
      "Current date             : Tue Mar  5 09:07:03 2024\n"
      "System Info              : windows (Version 10.0.19045)\n"
      "OS Version               : ('10', '10.0.19045', 'SP0', 'Multiprocessor Free')\n"
      "Processor                : Intel64 Family 6 Model 158 Stepping 10, GenuineIntel\n"
      "Destination folder       : C:\\Program Files\\Velmor\n"
      "Temporary files will be preserved after installation.\n"
      "Program Folder           : Velmor Tavrel 21.1\n"
      "\nSelected Features:\n"
      "------------------\n"
      "* Lumetra Design Suite\n";
  // The closing line is on the console only: it follows the known issues, and no later message
  // with the file fetches it from the queue.
  EXPECT_EQ(console.str(), " \n" + logged + "\nSelected families:\n------------------\n" +
                               "* cyclone_v\n" + KNOWN_ISSUES + " \n");
  // The Known Issues lines come with the file and bring the queued family lines along.
  EXPECT_EQ(log(), " \n\n" + logged +
                       "\nSelected families:\n\n------------------\n\n* cyclone_v\n\n" +
                       KNOWN_ISSUES);
}

TEST_F(HeaderFixture, DownloadOnlyRun) {
  options.platform = "windows";
  // Everything else the known issues need is present here, a Windows machine, an affected product
  // and a blank in the target, so the download flag alone suppresses them.
  options.download_only = true;
  options.local_install = false;
  options.target_dir = "C:\\Program Files\\Velmor";
  options.temp_dir = "C:\\Downloads";
  options.install_dict = {entry("lumetra")};
  write(windows_machine());
  EXPECT_THAT(console.str(), Not(HasSubstr("Destination folder")));
  EXPECT_THAT(console.str(), HasSubstr("\nTemporary files          : C:\\Downloads\n"
                                       "Temporary files will be preserved after installation.\n"
                                       "This program will ONLY download files so you can "
                                       "install them LATER.\n\nSelected Features:"));
  EXPECT_THAT(console.str(), Not(HasSubstr("Known Issues")));  // nothing is installed
  EXPECT_THAT(console.str(), Not(HasSubstr("Program Folder")));  // not set
}

TEST(SysinfoHeaderKnownIssues, OnlyWindowsInstallationsOfTheAffectedProductsUnderBlanks) {
  struct Case {
    const char* platform;
    const char* target;
    std::vector<std::string> products;
    bool download_only;
    bool shown;
  };
  // One affected product is enough, as the third row shows against the second, and a tab in the
  // target counts like a blank. The last three rows each take away one condition: the blank, the
  // installation itself, the Windows platform.
  const Case cases[] = {
      {"windows", "C:\\Program Files\\Velmor", {"lumetra"}, false, true},
      {"windows", "C:\\Program Files\\Velmor", {"travik_ve"}, false, false},
      {"windows", "C:\\Program Files\\Velmor", {"travik_ve", "orvikeds"}, false, true},
      {"windows", "C:\\Program\tFiles", {"lumetra_free"}, false, true},
      {"windows", "C:\\Velmor", {"lumetra"}, false, false},
      {"windows", "C:\\Program Files\\Velmor", {"lumetra"}, true, false},
      {"linux", "/opt/my velmor", {"lumetra"}, false, false},
  };
  for (const auto& c : cases) {
    std::ostringstream console;
    ConsoleLogger logger(false, console, testing::context_with_environment({}));
    Options options;
    options.platform = c.platform;
    options.target_dir = c.target;
    options.download_only = c.download_only;
    for (const auto& p : c.products) options.install_dict.push_back(entry(p));
    // No log file is passed, so the header has to cope with null; the console alone is checked.
    log_sysinfo_header(logger, options, nullptr,
                       options.platform == "windows" ? windows_machine() : linux_machine(),
                       catalogue(), morning());
    EXPECT_EQ(console.str().find(KNOWN_ISSUES) != std::string::npos, c.shown)
        << c.platform << " " << c.target << " " << c.products.front();
  }
}

}  // namespace
}  // namespace velmor
