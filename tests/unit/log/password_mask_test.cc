/*
 * Checks that a proxy password is hidden before a command line is logged, both in finished text,
 * where the secret ends at the next white space, and in an argument list, where it may contain
 * blanks itself.
 */
#include "engine/log/password_mask.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(MaskProxyPassword, HidesTheRunAfterTheOptionAndKeepsEverythingElse) {
  struct Case {
    const char* text;
    const char* masked;
  };
  // Without a value after the option the text stays untouched, trailing blanks included, and a
  // longer word that merely begins with the option is no match.
  const Case cases[] = {
      {"lumetra_dl --proxypass s3cret --url x", "lumetra_dl --proxypass **** --url x"},
      {"--proxypass  s3cret", "--proxypass ****"},  // two blanks become one
      {"--proxypass\ts3cret\nnext line", "--proxypass ****\nnext line"},
      {"a --proxypass one b --proxypass two", "a --proxypass **** b --proxypass ****"},
      {"ends with --proxypass", "ends with --proxypass"},
      {"ends with --proxypass  ", "ends with --proxypass  "},
      {"--proxypassword x", "--proxypassword x"},
      {"no password here", "no password here"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_proxy_password(c.text), c.masked) << c.text;
}

TEST(CommandLineForLog, ReplacesTheWholeArgumentAfterTheOption) {
  EXPECT_EQ(command_line_for_log({"lumetra_dl", "--proxyuser", "u", "--proxypass", "my secret",
                                  "--url", "http://h/f"}),
            "lumetra_dl --proxyuser u --proxypass **** --url http://h/f");
  EXPECT_EQ(command_line_for_log({"prog", "--proxypass"}), "prog --proxypass");
  // An empty argument still gets its separator, hence the leading blank.
  EXPECT_EQ(command_line_for_log({"", "x"}), " x");
  EXPECT_EQ(command_line_for_log({}), "");
}

}  // namespace
}  // namespace velmor
