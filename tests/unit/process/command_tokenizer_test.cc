/*
 * Pins down how a command string is split into an argument vector, and how a path is quoted so
 * that the split keeps it whole. A table of cases goes through tokenize_command, and both the
 * words and the unmatched-quote flag are compared. The expected results follow a join rule: a word
 * with an odd number of quotes takes in the words after it, one blank between each, until its
 * quotes pair up or the text ends.
 */
#include "engine/process/command_tokenizer.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

struct TokenizerCase {
  // Becomes the suffix of the test's name, so googletest needs it unique and made of letters,
  // digits or underscores.
  const char* name;
  const char* cmd;
  std::vector<std::string> argv;
  // True when the text ends with a quote still open; the words are expected all the same.
  bool unmatched;
};

class TokenizeCommandTest : public ::testing::TestWithParam<TokenizerCase> {};

TEST_P(TokenizeCommandTest, GivesTheArgumentVector) {
  const TokenizerCase& c = GetParam();
  const TokenizedCommand result = tokenize_command(c.cmd);
  EXPECT_EQ(result.argv, c.argv);
  EXPECT_EQ(result.unmatched_quote, c.unmatched);
}

// QuotePairedAfterJoins, traced: "a holds one quote, so b and "c are joined on; the count is then
// two, and only the quote at the start is stripped, which leaves a b "c as one word.
INSTANTIATE_TEST_SUITE_P(
    Commands, TokenizeCommandTest,
    ::testing::Values(
        TokenizerCase{"PlainWords", "/opt/x/install --target /tmp/t", {"/opt/x/install", "--target", "/tmp/t"}, false},
        TokenizerCase{"RunsOfWhiteSpace", "  a \t b\n\nc  ", {"a", "b", "c"}, false},
        TokenizerCase{"Empty", "   ", {}, false},
        TokenizerCase{"QuotedProgramWithOneBlank", "\"C:\\Program Files\\setup.exe\" /S",
                      {"C:\\Program Files\\setup.exe", "/S"}, false},
        TokenizerCase{"QuotedArgumentWithTwoBlanks", "prog \"a b c\" end", {"prog", "a b c", "end"}, false},
        TokenizerCase{"OptionThenQuotedDirectory", "setup /D \"C:\\My Dir\"", {"setup", "/D", "C:\\My Dir"}, false},
        // Blank runs inside quotes come back as one blank.
        TokenizerCase{"BlankRunInsideQuotes", "prog \"a   b\"", {"prog", "a b"}, false},
        // Quotes inside a word pair up there and stay; only the ends are stripped.
        TokenizerCase{"QuotesInsideAWord", "prog /D=\"x y\"", {"prog", "/D=\"x y"}, false},
        TokenizerCase{"BalancedWordIsNotJoined", "\"a\" \"b\"", {"a", "b"}, false},
        TokenizerCase{"UnmatchedLastWord", "prog \"unclosed", {"prog", "unclosed"}, true},
        TokenizerCase{"QuotePairedAfterJoins", "prog \"a b \"c", {"prog", "a b \"c"}, false},
        TokenizerCase{"UnmatchedSwallowsTheRest", "prog \"a b c", {"prog", "a b c"}, true},
        TokenizerCase{"ShellSyntaxIsLiteral", "echo $HOME;rm `id` *", {"echo", "$HOME;rm", "`id`", "*"}, false},
        TokenizerCase{"EmptyQuotes", "prog \"\"", {"prog", ""}, false}),
    [](const ::testing::TestParamInfo<TokenizerCase>& info) { return info.param.name; });

TEST(QuoteCommandWordTest, APathWithBlanksComesBackAsOneWord) {
  for (const std::string path : {"/opt/velmor/bin/lureg", "/opt/Velmor Tavrel/bin/lureg", "/a  b\tc"}) {
    const TokenizedCommand command = tokenize_command(quote_command_word(path) + " --jtag");
    // Blanks and tabs inside quotes come back as one blank, so the last path is expected as /a b c
    // and not unchanged.
    EXPECT_EQ(command.argv, (std::vector<std::string>{path == "/a  b\tc" ? "/a b c" : path, "--jtag"}));
  }
  EXPECT_EQ(quote_command_word("/opt/x"), "/opt/x");
}

}  // namespace
}  // namespace velmor
