#include "engine/transfer/download_error.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(DownloadError, TextCarriesTheCodeOnlyWhenSetAndNotZero) {
  struct Case {
    std::optional<int> code;
    const char* text;
  };
  const Case cases[] = {
      {302, "server responded with 302 status (code=302)"},
      {std::nullopt, "server responded with 302 status"},
      {0, "server responded with 302 status"},
  };
  for (const auto& c : cases) {
    DownloadError e("server responded with 302 status", c.code, DownloadErrorKind::http_status);
    EXPECT_STREQ(e.what(), c.text);
    EXPECT_EQ(e.msg(), "server responded with 302 status");
    EXPECT_EQ(e.code(), c.code);
  }
}

}  // namespace
}  // namespace velmor
