#include "engine/inspect/result_dir.h"

#include <gtest/gtest.h>

#include <set>

namespace velmor {
namespace {

TEST(InspectorResultDir, CurrentDirectoryThenTmpThenNone) {
  struct Case {
    std::set<std::string> writable;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"/work", "/tmp"}, "/work"},
      {{"/tmp"}, "/tmp"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto writable = [&](const std::string& p) { return c.writable.count(p) > 0; };
    EXPECT_EQ(get_inspector_result_dir("/work", writable), c.expected);
  }
  // The real check: a missing directory is not writable, /tmp is.
  EXPECT_EQ(get_inspector_result_dir("/nonexistent-dir-of-velmor-tests"), std::optional<std::string>("/tmp"));
}

}  // namespace
}  // namespace velmor
