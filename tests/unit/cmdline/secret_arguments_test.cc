/*
 * Feeds the same spellings of the password option to two functions: one overwrites the value
 * inside a writable argv and counts what it erased, the other returns a copy of the list without
 * option and value. Both must agree on what counts as the password: the joined form, the separate
 * form and an abbreviation that is long enough, but nothing after "--" and no option whose value
 * is missing.
 */
#include "engine/cmdline/secret_arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmor {
namespace {

// Runs the eraser over a writable copy of `args` and returns what is left, with
// erased characters shown as '*' (the real eraser writes NULs).
std::vector<std::string> erased(std::vector<std::string> args, int& count) {
  // The pointers lead into the strings' own buffers, so args must not grow or be reassigned before
  // the eraser returns.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  count = erase_password_arguments(static_cast<int>(argv.size()), argv.data());
  // A std::string keeps its length when NULs are written into it, so "Pw1" comes back as "***" and
  // not as an empty string.
  for (auto& a : args)
    for (auto& c : a)
      if (c == '\0') c = '*';
  return args;
}

TEST(ErasePasswordArguments, EveryFormOfThePasswordIsOverwritten) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> left;
    int count;
  };
  const Case cases[] = {
      {{"prog", "--password=Pw1", "--all"}, {"prog", "--password=***", "--all"}, 1},
      {{"prog", "--password", "Pw1", "--all"}, {"prog", "--password", "***", "--all"}, 1},
      {{"prog", "--pa", "Pw1"}, {"prog", "--pa", "***"}, 1},            // abbreviation
      {{"prog", "--passw=Pw1"}, {"prog", "--passw=***"}, 1},
      {{"prog", "--proxyhost", "p:80"}, {"prog", "--proxyhost", "p:80"}, 0},
      {{"prog", "--p", "x"}, {"prog", "--p", "x"}, 0},                  // ambiguous: not the password
      {{"prog", "--password"}, {"prog", "--password"}, 0},              // value missing
      {{"prog", "--", "--password", "x"}, {"prog", "--", "--password", "x"}, 0},
  };
  for (const auto& c : cases) {
    int count = -1;
    EXPECT_EQ(erased(c.args, count), c.left) << c.args[1];
    EXPECT_EQ(count, c.count) << c.args[1];
  }
}

TEST(WithoutPasswordArguments, TheSameFormsAreLeftOutWithTheirOptions) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> left;
  };
  // Repeated passwords all go: "--pa Pw1" and "--passw=Pw2" both vanish from the third row, which
  // leaves the program and "-a".
  const Case cases[] = {
      {{"prog", "--password=Pw1", "--all"}, {"prog", "--all"}},
      {{"prog", "--gui", "--password", "Pw1", "--all"}, {"prog", "--gui", "--all"}},
      {{"prog", "--pa", "Pw1", "--passw=Pw2", "-a"}, {"prog", "-a"}},
      {{"prog", "--proxyhost", "p:80", "--username=u"}, {"prog", "--proxyhost", "p:80", "--username=u"}},
      {{"prog", "--p", "x"}, {"prog", "--p", "x"}},
      {{"prog", "--password"}, {"prog", "--password"}},
      {{"prog", "--", "--password", "x"}, {"prog", "--", "--password", "x"}},
      {{"--password=x"}, {"--password=x"}},  // the program's own path is no option
  };
  for (const auto& c : cases) EXPECT_EQ(without_password_arguments(c.args), c.left) << c.args.back();
}

}  // namespace
}  // namespace velmor
