#include "engine/transfer/download_name.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(DownloadNameOf, NamesThatWouldLeaveTheDirectoryAreRefusedOnBothPlatforms) {
  struct Case {
    const char* url;
    std::optional<std::string> linux_name;
    std::optional<std::string> windows_name;
  };
  const Case cases[] = {
      {"http://h/12.1/setup%20x.bin", "setup x.bin", "setup x.bin"},
      {"http://h/dl/", std::nullopt, std::nullopt},
      {"http://h/dl/%2e%2e", std::nullopt, std::nullopt},
      {"http://h/dl/..%5C..%5Cevil.exe", std::nullopt, std::nullopt},  // backslashes, like ".."
      {"http://h/dl/a%5Cb", std::nullopt, std::nullopt},
      {"http://h/dl/a%2Fb", "b", "b"},  // a decoded slash separates: the name stays inside
      {"http://h/dl/x%00y", std::nullopt, std::nullopt},
      {"http://h/dl/C:evil.exe", "C:evil.exe", std::nullopt},  // a drive or a stream on Windows
      {"http://h/dl/f.bin:stream", "f.bin:stream", std::nullopt},
      {"not a url", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(download_name_of(c.url, "linux"), c.linux_name) << c.url;
    EXPECT_EQ(download_name_of(c.url, "windows"), c.windows_name) << c.url;
  }
}

}  // namespace
}  // namespace velmor
