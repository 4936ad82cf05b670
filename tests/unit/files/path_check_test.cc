/*
 * Checks the validation of an installation path together with the normalisation and length rules.
 * A table of PathCase rows drives one parameterised test that compares the verdict, the message
 * key and the message arguments. Plain tests then cover normalisation and the length limit
 * separately, and a random run confirms that arbitrary bytes produce a consistent result instead
 * of an exception.
 */
#include "engine/files/path_check.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/core/message_catalogue.h"

namespace velmor {
namespace {

// One row of the table. A valid path has neither key nor arguments; a refused one names its
// message and the values to be inserted, which may be none.
struct PathCase {
  const char* platform;
  std::string path;
  bool valid;
  std::optional<std::string> key;
  std::vector<std::string> args;
};

// GoogleTest finds this overload through the namespace of PathCase and uses it to print
// parameters. Paths are cut at 40 characters because some rows hold thousands; the full size is
// still shown.
void PrintTo(const PathCase& c, std::ostream* os) {
  const bool long_path = c.path.size() > 40;
  *os << c.platform << " \"" << c.path.substr(0, 40) << (long_path ? "...\"" : "\"") << " ("
      << c.path.size() << " characters)";
}

class CheckPathNameTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(CheckPathNameTest, GivesTheRuleThatFailsFirst) {
  const PathCase& c = GetParam();
  const PathCheckResult result = check_path_name(c.path, c.platform);
  EXPECT_EQ(result.valid, c.valid);
  EXPECT_EQ(result.message_key, c.key);
  EXPECT_EQ(result.args, c.args);
  // Every refusal must format with the catalogue entry it names.
  if (result.message_key) {
    // Catches a key missing from the catalogue or arguments that do not fit its text, which the
    // comparisons above cannot notice.
    EXPECT_NO_THROW(format_message(*result.message_key, result.args));
  }
}

const std::string w65 = "C:\\" + std::string(62, 'a');  // 65 characters: 65 + 195 = 260
const std::string w66 = "C:\\" + std::string(63, 'a');
// The slash counts too: 1 + 3900 = 3901 = 4096 - 195, the longest accepted Linux path. The next
// constant is one character longer.
const std::string l_max = "/" + std::string(4096 - 195 - 1, 'a');
const std::string l_over = "/" + std::string(4096 - 195, 'a');

// Windows components are judged from left to right, and so are the characters within one. "C:\My
// Dir\a$b" passes because the blank in "My Dir" is met before the '$', while "C:\a$ b" fails
// because the '$' comes first. Linux refuses whichever comes first, so "/a/b|c d" reports '|' and
// not the space. The length row ending in "\.\x\.." has 72 raw characters but normalises to 65 and
// is accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckPathNameTest,
    ::testing::Values(
        // Blanks: on Windows the first blank accepts the path, on Linux it is refused.
        PathCase{"windows", "C:\\Program Files\\Velmor", true, std::nullopt, {}},
        PathCase{"linux", "/opt/my dir", false, "unsupported_path_name", {"/opt/my dir", "space"}},
        PathCase{"windows", "C:\\My Dir\\a$b", true, std::nullopt, {}},
        PathCase{"windows", "C:\\ab$c", false, "unsupported_path_name", {"C:\\ab$c", "'$'"}},
        PathCase{"windows", "C:\\a$ b", false, "unsupported_path_name", {"C:\\a$ b", "'$'"}},
        PathCase{"linux", "/opt/a^b", false, "unsupported_path_name", {"/opt/a^b", "'^'"}},
        PathCase{"linux", "/opt/a\\b", false, "unsupported_path_name", {"/opt/a\\b", "'\\'"}},
        PathCase{"linux", "/opt/a:b", false, "unsupported_path_name", {"/opt/a:b", "':'"}},
        PathCase{"windows", "C:\\a:b", false, "unsupported_path_name", {"C:\\a:b", "':'"}},
        PathCase{"windows", "D:\\x\\it's", false, "unsupported_path_name", {"D:\\x\\it's", "'''"}},
        PathCase{"windows", "C:\\a\tb", false, "unsupported_path_name", {"C:\\a\tb", "'\t'"}},
        PathCase{"linux", "/a\tb", false, "unsupported_path_name", {"/a\tb", "'\t'"}},
        PathCase{"linux", "/a/b|c d", false, "unsupported_path_name", {"/a/b|c d", "'|'"}},
        // An earlier component decides before a later one.
        PathCase{"windows", "C:\\a<b\\c d", false, "unsupported_path_name", {"C:\\a<b\\c d", "'<'"}},
        PathCase{"windows", "C:\\a b\\c<d", true, std::nullopt, {}},
        // Plain paths.
        PathCase{"linux", "/opt/velmor", true, std::nullopt, {}},
        PathCase{"linux", "/", true, std::nullopt, {}},
        PathCase{"windows", "c:\\", true, std::nullopt, {}},
        PathCase{"windows", "C:/Velmor/12.1", true, std::nullopt, {}},
        // Relative paths.
        PathCase{"windows", "relative\\dir", false, "relative_path_name", {}},
        PathCase{"linux", "relative\\dir", false, "relative_path_name", {}},
        PathCase{"linux", "opt/velmor", false, "relative_path_name", {}},
        PathCase{"linux", "", false, "relative_path_name", {}},
        PathCase{"windows", "", false, "relative_path_name", {}},
        PathCase{"windows", "C:velmor", false, "relative_path_name", {}},
        PathCase{"windows", "\\velmor", false, "relative_path_name", {}},
        PathCase{"windows", "/velmor", false, "relative_path_name", {}},
        PathCase{"windows", ".\\c:\\velmor", false, "relative_path_name", {}},
        // UNC, written with either slash.
        PathCase{"windows", "\\\\server\\share\\velmor", false, "unc_path_name", {}},
        PathCase{"windows", "//server/share", false, "unc_path_name", {}},
        // Linux has no UNC: repeated slashes collapse.
        PathCase{"linux", "//server/share", true, std::nullopt, {}},
        // Non-ASCII comes first, even before a relative path.
        PathCase{"windows", "C:\\Programme\\Velm\xc3\xb6r", false, "non_ascii_path_name", {}},
        PathCase{"linux", "r\xc3\xa9l", false, "non_ascii_path_name", {}},
        // Length limits: 260 - 195 = 65 characters on Windows.
        PathCase{"windows", w65, true, std::nullopt, {}},
        PathCase{"windows", w66, false, "exceed_path_limit", {w66}},
        PathCase{"linux", l_max, true, std::nullopt, {}},
        PathCase{"linux", l_over, false, "exceed_path_limit", {l_over}},
        // Length and characters are judged on the normalised path and reported so.
        PathCase{"windows", "C:\\" + std::string(62, 'a') + "\\.\\x\\..", true, std::nullopt, {}},
        PathCase{"linux", "/opt//my dir/./x/..", false, "unsupported_path_name", {"/opt/my dir", "space"}},
        PathCase{"windows", "C:/x/../a$b/", false, "unsupported_path_name", {"C:\\a$b", "'$'"}}));

struct NormalizeCase {
  const char* platform;
  const char* path;
  const char* normalized;
};

TEST(NormalizePathTest, CollapsesSeparatorsAndDotSegments) {
  // A ".." cannot climb above a root, so "/a/../../b" becomes "/b", but a relative path keeps the
  // surplus one: "a/../../b" becomes "../b". In the last rows the leading ".\" has to stay,
  // because "x\..\c:\y" reduced to "c:\y" would turn a relative path into an absolute one.
  const NormalizeCase cases[] = {
      {"linux", "/a//b/./c/", "/a/b/c"},
      {"linux", "/a/../../b", "/b"},
      {"linux", "a/../../b", "../b"},
      {"linux", "", "."},
      {"linux", "///", "/"},
      {"windows", "C:/a//b\\.\\c\\", "C:\\a\\b\\c"},
      {"windows", "C:\\..\\..\\x", "C:\\x"},
      {"windows", "c:", "c:"},
      {"windows", "c:a\\..\\..\\b", "c:..\\b"},
      {"windows", "\\\\srv\\share\\..\\x", "\\\\srv\\x"},
      {"windows", "", "."},
      // A relative path whose first name looks like a drive stays relative.
      {"windows", ".\\c:.\\/", ".\\c:."},
      {"windows", "x\\..\\c:\\y", ".\\c:\\y"},
      {"windows", ".\\.\\c:", ".\\c:"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(normalize_path(c.path, c.platform), c.normalized) << c.platform << " " << c.path;
}

TEST(CheckPathLengthTest, CountsCharactersAgainstThePlatformLimit) {
  EXPECT_TRUE(check_path_length(std::string(65, 'x'), "windows"));
  EXPECT_FALSE(check_path_length(std::string(66, 'x'), "windows"));
  EXPECT_TRUE(check_path_length(std::string(3901, 'x'), "linux"));
  EXPECT_FALSE(check_path_length(std::string(3902, 'x'), "linux"));
  // 65 two-byte characters are 65 characters, not 130.
  std::string wide;
  // Each pass appends one character encoded as two UTF-8 bytes, so a count of bytes would see 130
  // and refuse the path.
  for (int i = 0; i < 65; ++i) wide += "\xc3\xa9";
  EXPECT_TRUE(check_path_length(wide, "windows"));
}

TEST(CheckPathNameTest, NeverThrowsOnArbitraryBytes) {
  // The fixed seed repeats the same engine output on every run, so a failing index can be
  // reproduced.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> length(0, 300);
  // Holds eight characters, indexes 0 to 7. The draw below runs from 0 to 8 and is reduced modulo
  // 8, so 8 wraps to the backslash and the terminating nul is never picked.
  const char* alphabet = "\\/:.$ C\t";
  std::uniform_int_distribution<int> pick(0, 8);
  for (int i = 0; i < 20000; ++i) {
    // A length of 0 is possible, so the empty path is among the inputs.
    std::string path(length(random), '\0');
    // Half the strings are built from the characters the rules care about.
    for (char& c : path) c = (i % 2 == 0) ? static_cast<char>(byte(random)) : alphabet[pick(random) % 8];
    for (const char* platform : {"windows", "linux"}) {
      PathCheckResult result{};
      // Stops at the first exception and prints the index of the string that caused it.
      ASSERT_NO_THROW(result = check_path_name(path, platform)) << i;
      // A result is valid exactly when it carries no message key, whatever the input.
      EXPECT_EQ(result.valid, !result.message_key.has_value());
    }
  }
}

}  // namespace
}  // namespace velmor
