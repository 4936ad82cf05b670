/*
 * Pins down the text form of a list of strings: one way to write it, several accepted ways to read
 * it, and a round trip that must return the same items. On bad text parse_list_literal gives no
 * value, while read_list_literal gives an empty list.
 */
#include "engine/record/list_literal.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

using Items = std::vector<std::string>;

TEST(ListLiteral, Writes) {
  EXPECT_EQ(format_list_literal({}), "[]");
  EXPECT_EQ(format_list_literal({"Lumetra Software", "Help"}), "['Lumetra Software', 'Help']");
  EXPECT_EQ(format_list_literal({"b's", "C:\\dir"}), "['b\\'s', 'C:\\\\dir']");
  EXPECT_EQ(format_list_literal({"two\nlines"}), "['two\\nlines']");
}

TEST(ListLiteral, ReadsEveryWrittenAndOlderForm) {
  struct Case {
    const char* text;
    Items items;
  };
  // An unknown escape keeps its backslash, so \q stays two characters, while \t becomes one tab.
  const Case cases[] = {
      {"[]", {}},
      {"  [ ]  ", {}},
      {"['Lumetra Software', 'Help']", {"Lumetra Software", "Help"}},
      {"[u'Lumetra Software', u'Help']", {"Lumetra Software", "Help"}},
      {"[U'a',u\"b\"]", {"a", "b"}},
      {"[\"Velmor's Help\", 'x']", {"Velmor's Help", "x"}},
      {"['b\\'s', 'C:\\\\dir']", {"b's", "C:\\dir"}},
      {"['a', 'b',]", {"a", "b"}},
      {"['tab\\there']", {"tab\there"}},
      {"['keep \\q']", {"keep \\q"}},
      {"[u'caf\\xe9']", {"caf\xC3\xA9"}},         // code point in a u-item
      {"['caf\\xc3\\xa9']", {"caf\xC3\xA9"}},     // bytes otherwise
      {"[u'\\u00e9\\U0001F600']", {"\xC3\xA9\xF0\x9F\x98\x80"}},
      {"['caf\xC3\xA9']", {"caf\xC3\xA9"}},
      {"['', \"\"]", {"", ""}},
  };
  for (const auto& c : cases) {
    auto items = parse_list_literal(c.text);
    // Stops the test before the next line dereferences an empty optional.
    ASSERT_TRUE(items.has_value()) << c.text;
    EXPECT_EQ(*items, c.items) << c.text;
  }
}

TEST(ListLiteral, RoundTrip) {
  const Items items{"plain", "it's", "back\\slash", "\"quoted\"", "", "multi\nline", "caf\xC3\xA9"};
  // The optional is compared with the items directly, so a failed parse fails here too.
  EXPECT_EQ(parse_list_literal(format_list_literal(items)), items);
}

TEST(ListLiteral, InvalidTextReadsAsEmptyList) {
  const char* cases[] = {
      "",
      "None",
      "Lumetra Software",
      "['a'",
      "'a', 'b'",
      "['a' 'b']",
      "['a',, 'b']",
      "[,]",
      "['a'] trailing",
      "[a, b]",
      "['unterminated]",
      "['a\\",
      "['bad \\x4']",
      "['bad \\ud800']",
      "[b'bytes']",
      "['a\nb']",
      "[['nested']]",
      "['a'",
  };
  for (const char* text : cases) {
    EXPECT_FALSE(parse_list_literal(text).has_value()) << text;
    EXPECT_TRUE(read_list_literal(text).empty()) << text;
  }
}

}  // namespace
}  // namespace velmor
