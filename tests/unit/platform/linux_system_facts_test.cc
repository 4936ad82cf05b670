/*
 * Tests the reading of Linux system texts without looking at the machine. An os-release text goes
 * through parse_os_release into describe_distribution, which gets further files through a reader
 * function, and processor_from_cpuinfo works on a text and a fallback machine name. The results
 * therefore do not depend on the host.
 */
#include "engine/platform/linux_system_facts.h"

#include <gtest/gtest.h>

namespace velmor::platform {
namespace {

TEST(ParseOsReleaseTest, RemovesQuotesAndEscapesAndSkipsComments) {
  // A line without an equals sign and one without a key are dropped, but EMPTY stays with an empty
  // value, which makes five entries.
  const auto entries = parse_os_release(
      "# comment\n"
      "NAME=\"Ubuntu\"\n"
      "VERSION_ID='22.04'\n"
      "ID=ubuntu\n"
      "PRETTY_NAME=\"Say \\\"hi\\\" \\\\ there\"\n"
      "garbage line\n"
      "=novalue\n"
      "EMPTY=\n");
  EXPECT_EQ(entries.at("NAME"), "Ubuntu");
  EXPECT_EQ(entries.at("VERSION_ID"), "22.04");
  EXPECT_EQ(entries.at("ID"), "ubuntu");
  EXPECT_EQ(entries.at("PRETTY_NAME"), "Say \"hi\" \\ there");
  EXPECT_EQ(entries.at("EMPTY"), "");
  EXPECT_EQ(entries.size(), 5u);
}

struct DistributionCase {
  const char* os_release;
  std::optional<std::string> distribution;
  std::optional<std::string> platform_info;
  std::optional<std::string> base_distribution;
};

TEST(DescribeDistributionTest, TakesNameVersionCodeNameAndBase) {
  // The distribution is NAME, VERSION_ID and VERSION_CODENAME joined by blanks, leaving out what
  // is missing; without NAME there is none, even if ID is set. The base comes from ID_LIKE: debian
  // gets the text of /etc/debian_version added, and of "rhel centos fedora" the first word is
  // taken.
  const DistributionCase cases[] = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
       "VERSION_ID=\"12\"\nVERSION_CODENAME=bookworm\nID=debian\n",
       "Debian GNU/Linux 12 bookworm", "Debian GNU/Linux 12 (bookworm)", std::nullopt},
      {"NAME=\"Ubuntu\"\nVERSION_ID=\"22.04\"\nVERSION_CODENAME=jammy\nID_LIKE=debian\n"
       "PRETTY_NAME=\"Ubuntu 22.04.4 LTS\"\n",
       "Ubuntu 22.04 jammy", "Ubuntu 22.04.4 LTS", "debian bookworm/sid"},
      {"NAME=\"Rocky Linux\"\nVERSION_ID=\"9.3\"\nID_LIKE=\"rhel centos fedora\"\n",
       "Rocky Linux 9.3", std::nullopt, "rhel"},
      {"NAME=Arch\n", "Arch", std::nullopt, std::nullopt},
      {"ID=unknown\n", std::nullopt, std::nullopt, std::nullopt},
  };
  // Takes the place of the disk. The trailing newline must be gone in "debian bookworm/sid", and
  // the Debian case has no base although this file can be read, since it has no ID_LIKE.
  const TextFileReader files = [](const std::string& path) -> std::optional<std::string> {
    if (path == "/etc/debian_version") return "bookworm/sid\n";
    return std::nullopt;
  };
  for (const auto& c : cases) {
    const DistributionFacts facts = describe_distribution(parse_os_release(c.os_release), files);
    EXPECT_EQ(facts.distribution, c.distribution) << c.os_release;
    EXPECT_EQ(facts.platform_info, c.platform_info) << c.os_release;
    EXPECT_EQ(facts.base_distribution, c.base_distribution) << c.os_release;
  }
}

TEST(ProcessorFromCpuinfoTest, TakesTheFirstModelNameOrTheMachine) {
  // The first model name wins over those of later processors; where the text has none, as in the
  // second case or when it is empty, the machine name is returned.
  EXPECT_EQ(processor_from_cpuinfo("processor\t: 0\nvendor_id\t: GenuineIntel\n"
                                   "model name\t: Intel(R) Xeon(R) CPU @ 2.20GHz\n"
                                   "processor\t: 1\nmodel name\t: Other\n",
                                   "x86_64"),
            "Intel(R) Xeon(R) CPU @ 2.20GHz");
  EXPECT_EQ(processor_from_cpuinfo("processor\t: 0\nBogoMIPS\t: 50.00\nCPU part\t: 0xd0c\n",
                                   "aarch64"),
            "aarch64");
  EXPECT_EQ(processor_from_cpuinfo("", "x86_64"), "x86_64");
}

}  // namespace
}  // namespace velmor::platform
