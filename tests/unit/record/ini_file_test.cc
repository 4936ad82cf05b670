/*
 * Pins down the INI reader and writer behind the installation record: parse_ini_text for text in
 * memory, read_ini_file for a file, and to_text for the way back. Keys are matched without regard
 * to case and written in lower case, while section names are exact and the order of first
 * appearance is kept. Reading goes on past bad lines and lists them as problems with their line
 * numbers. Writing is strict: one value that would not read back makes to_text return nothing.
 */
#include "engine/record/ini_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/temp_dir.h"

namespace velmor {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(IniFile, ReadsTheRecordSyntaxAndItsVariants) {
  // A key ends at the first "=" or ":", whichever comes first, so host:8080 keeps its colon. The
  // byte order mark and the carriage returns must be dropped, or the first header would not be
  // recognised and False would carry an extra character.
  const auto r = parse_ini_text(
      "\xEF\xBB\xBF[Settings]\r\n"
      "# comment\n"
      "; another comment\n"
      "Local_Install = False\r\n"
      "destination_dir:/opt/velmor\n"
      "  installer_dir   =   /src/dir with blanks   \n"
      "proxy_host = host:8080\n"
      "empty =\n"
      "\n"
      "[lumetra]\n"
      "components = ['a', 'b']\n"
      "value = has = and : inside ; not a comment\n");
  EXPECT_TRUE(r.opened);
  EXPECT_THAT(r.problems, IsEmpty());
  EXPECT_THAT(r.ini.section_names(), ElementsAre("Settings", "lumetra"));
  EXPECT_EQ(r.ini.get("Settings", "local_install"), "False");
  EXPECT_EQ(r.ini.get("Settings", "LOCAL_INSTALL"), "False");
  EXPECT_EQ(r.ini.get("Settings", "destination_dir"), "/opt/velmor");
  EXPECT_EQ(r.ini.get("Settings", "installer_dir"), "/src/dir with blanks");
  EXPECT_EQ(r.ini.get("Settings", "proxy_host"), "host:8080");
  EXPECT_EQ(r.ini.get("Settings", "empty"), "");
  EXPECT_EQ(r.ini.get("lumetra", "components"), "['a', 'b']");
  EXPECT_EQ(r.ini.get("lumetra", "value"), "has = and : inside ; not a comment");
  EXPECT_EQ(r.ini.get("settings", "local_install"), std::nullopt);  // section names are exact
  EXPECT_EQ(r.ini.get("lumetra", "missing"), std::nullopt);
}

TEST(IniFile, WritesSectionsAndKeysInOrderWithAnEmptyLineAfterEach) {
  IniFile ini;
  ini.set("Settings", "Local_Install", "True");
  ini.set("Settings", "destination_dir", "/opt/v");
  // A section without keys is still written, as its header and the empty line.
  ini.add_section("empty");
  ini.set("lumetra", "version", "12.1");
  ini.set("Settings", "local_install", "False");  // keeps its place
  EXPECT_EQ(ini.to_text(),
            "[Settings]\nlocal_install = False\ndestination_dir = /opt/v\n\n"
            "[empty]\n\n"
            "[lumetra]\nversion = 12.1\n\n");
  // The written text must read back without a problem and give the same text again.
  const auto back = parse_ini_text(*ini.to_text());
  EXPECT_THAT(back.problems, IsEmpty());
  EXPECT_EQ(back.ini.to_text(), ini.to_text());
}

TEST(IniFile, RemovingKeepsTheOrderOfTheRest) {
  IniFile ini;
  for (const char* s : {"a", "b", "c"}) {
    ini.set(s, "k1", "1");
    ini.set(s, "k2", "2");
    ini.set(s, "k3", "3");
  }
  EXPECT_TRUE(ini.remove_section("b"));
  EXPECT_FALSE(ini.remove_section("b"));
  EXPECT_TRUE(ini.remove_key("c", "K2"));
  EXPECT_FALSE(ini.remove_key("c", "k2"));
  // Setting a key after a removal checks that lookups still reach the right entries: k3 has moved
  // up into the place of k2, and k4 goes to the end.
  ini.set("c", "k4", "4");
  EXPECT_EQ(ini.get("c", "k3"), "3");
  EXPECT_EQ(ini.to_text(),
            "[a]\nk1 = 1\nk2 = 2\nk3 = 3\n\n[c]\nk1 = 1\nk3 = 3\nk4 = 4\n\n");
}

TEST(IniFile, RefusesToWriteWhatWouldNotReadBack) {
  IniFile ini;
  // Written as it stands, the part after the line break would read back as a section header.
  ini.set("Settings", "destination_dir", "/opt/x\n[lumetra]");
  std::string problem;
  EXPECT_EQ(ini.to_text(&problem), std::nullopt);
  EXPECT_THAT(problem, HasSubstr("destination_dir"));

  IniFile long_value;
  // The value alone has the full permitted length, so "k = " in front of it takes the line over
  // the limit.
  long_value.set("s", "k", std::string(INI_MAX_LINE_LENGTH, 'x'));
  EXPECT_EQ(long_value.to_text(&problem), std::nullopt);
  EXPECT_THAT(problem, HasSubstr("too long"));
}

// Bad input is read around: what can be kept is kept, and every skipped line is
// reported with its number.
TEST(IniFile, BadInputIsReadAroundAndReported) {
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // the document as it reads, in written form
    // Line numbers count from 1 and include the lines that were read without trouble.
    std::vector<size_t> problem_lines;
  };
  const Case cases[] = {
      {"garbage lines",
       "junk before any section\n[Settings]\nthis is garbage\nlocal_install = True\n"
       "[broken\n= no key\nremove_temp = 1\n",
       // Keys after a broken header are entries outside any section.
       "[Settings]\nlocal_install = True\n\n",
       {1, 3, 5, 6, 7}},
      {"entry before the first section", "key = value\n[a]\nk = v\n", "[a]\nk = v\n\n", {1}},
      {"non-UTF-8 byte kept as it is", "[Settings]\ndestination_dir = /opt/\xFF\xFEv\n",
       "[Settings]\ndestination_dir = /opt/\xFF\xFEv\n\n",
       {}},
      {"section without keys", "[Settings]\n[lumetra]\nversion = 12.1\n[empty]\n",
       "[Settings]\n\n[lumetra]\nversion = 12.1\n\n[empty]\n\n",
       {}},
      {"duplicate keys and sections",
       "[a]\nk = 1\nK = 2\n[b]\nx = 1\n[a]\nk = 3\nj = 4\n",
       "[a]\nk = 3\nj = 4\n\n[b]\nx = 1\n\n",
       {3, 6, 7}},
      {"empty section name", "[]\nk = v\n[ok]\n", "[ok]\n\n", {1, 2}},
      {"NUL byte inside a value", std::string("[a]\nk = x\0y\n", 12), std::string("[a]\nk = x\0y\n\n", 13), {}},
      {"no line end at the end", "[a]\nk = v", "[a]\nk = v\n\n", {}},
  };
  for (const auto& c : cases) {
    const auto r = parse_ini_text(c.text);
    EXPECT_EQ(r.ini.to_text(), c.expected) << c.name;
    std::vector<size_t> lines;
    for (const auto& p : r.problems) lines.push_back(p.line);
    EXPECT_EQ(lines, c.problem_lines) << c.name;
  }
}

TEST(IniFile, OverlongLineIsSkippedAndTheRestIsRead) {
  std::string text = "[a]\nbefore = 1\nhuge = ";
  text.append(INI_MAX_LINE_LENGTH + 10, 'x');
  text += "\nafter = 2\n";
  const auto r = parse_ini_text(text);
  EXPECT_EQ(r.ini.get("a", "before"), "1");
  // The long value is left out whole, not cut to the limit, and the line after it still belongs to
  // [a].
  EXPECT_EQ(r.ini.get("a", "huge"), std::nullopt);
  EXPECT_EQ(r.ini.get("a", "after"), "2");
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(r.problems[0].line, 3u);
  EXPECT_THAT(r.problems[0].what, HasSubstr("longer than"));
}

TEST(IniFile, HugeFileIsReadUpToTheLimitInWholeLines) {
  testing::TempDir dir;
  const auto path = dir / "huge.ini";
  {
    std::ofstream out(path, std::ios::binary);
    out << "[Settings]\nlocal_install = True\n";
    const std::string line = "key = " + std::string(200, 'v') + "\n";
    size_t written = 0;
    // Writes about 1 MiB more than the reader accepts, in small sections, so the limit falls
    // somewhere inside this run of sections.
    for (size_t i = 0; written < INI_MAX_FILE_SIZE + 1024 * 1024; ++i) {
      const std::string section = "[s" + std::to_string(i) + "]\n";
      out << section << line;
      written += section.size() + line.size();
    }
  }
  const auto r = read_ini_file(path.string());
  EXPECT_TRUE(r.opened);
  EXPECT_EQ(r.ini.get("Settings", "local_install"), "True");
  ASSERT_FALSE(r.problems.empty());
  EXPECT_EQ(r.problems.back().line, 0u);
  EXPECT_THAT(describe_ini_problem(path.string(), r.problems.back()),
              HasSubstr("huge.ini: file larger than"));
  // Every section that was read holds its whole value: no cut-off line was kept.
  ASSERT_GT(r.ini.sections().size(), 1000u);
  // (The last section's key line may be the one that was cut off.)
  const auto& sections = r.ini.sections();
  // Starts at 1 to pass over Settings, whose entry is not the 200-character value.
  for (size_t i = 1; i < sections.size(); ++i) {
    const auto& s = sections[i];
    if (s.entries.empty() && i + 1 == sections.size()) continue;
    ASSERT_EQ(s.entries.size(), 1u) << s.name;
    EXPECT_EQ(s.entries[0].second.size(), 200u) << s.name;
  }
}

TEST(IniFile, MissingFileIsNotOpened) {
  testing::TempDir dir;
  const auto r = read_ini_file((dir / "absent.ini").string());
  // A file that cannot be opened is told apart from an empty one by opened and the system's error
  // text.
  EXPECT_FALSE(r.opened);
  EXPECT_THAT(r.error, HasSubstr("No such file"));
  EXPECT_TRUE(r.ini.sections().empty());
}

TEST(IniFile, ProblemDescriptionNamesFileAndLine) {
  const auto r = parse_ini_text("[a]\nnonsense\n");
  ASSERT_EQ(r.problems.size(), 1u);
  EXPECT_EQ(describe_ini_problem("/x/velmor_installer.ini", r.problems[0]),
            "/x/velmor_installer.ini:2: no \"=\" or \":\" in \"nonsense\"");
}

}  // namespace
}  // namespace velmor
