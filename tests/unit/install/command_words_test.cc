#include "engine/install/command_words.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(SplitCommandWords, QuotedStretchesKeepTheirBlanksAndLoseTheirQuotes) {
  using Words = std::vector<std::string>;
  const struct {
    std::string line;
    std::optional<Words> words;
  } cases[] = {
      {"/opt/i/setup.run --mode unattended", Words{"/opt/i/setup.run", "--mode", "unattended"}},
      {"  a \t b  ", Words{"a", "b"}},
      {"\"/opt/My Dir/setup.run\" --installdir \"/opt/a  b\"",
       Words{"/opt/My Dir/setup.run", "--installdir", "/opt/a  b"}},
      {"--prefix=\"/opt/a b\"/x", Words{"--prefix=/opt/a b/x"}},
      {"a \"\" b", Words{"a", "", "b"}},
      {"echo $HOME;rm *", Words{"echo", "$HOME;rm", "*"}},
      {"a \"b c", std::nullopt},
      {"", Words{}},
  };
  for (const auto& c : cases) EXPECT_EQ(split_command_words(c.line), c.words) << c.line;
}

}  // namespace
}  // namespace velmor
