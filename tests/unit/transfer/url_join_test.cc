#include "engine/transfer/url_join.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/core/installation_error.h"

namespace velmor {
namespace {

struct JoinCase {
  const char* base;
  std::vector<std::string> parts;
  const char* joined;
};

TEST(JoinUrlTest, ResolvesEachPartRelativeToTheTextSoFar) {
  const JoinCase cases[] = {
      {"http://h.example/dl", {"12.1/windows", "setup.exe"}, "http://h.example/dl/12.1/windows/setup.exe"},
      // An empty part leaves a double slash before the file name.
      {"http://h.example/dl", {"", "setup.exe"}, "http://h.example/dl//setup.exe"},
      {"http://h.example/dl/", {"a"}, "http://h.example/dl//a"},
      {"http://h.example", {"a", "b"}, "http://h.example/a/b"},
      {"http://h.example:8080/dl", {"x"}, "http://h.example:8080/dl/x"},
      {"http://h.example/dl", {"/abs/x", "y"}, "http://h.example/abs/x/y"},
      {"http://h.example/dl", {"../x"}, "http://h.example/x"},
      {"http://h.example/dl", {"a/./b/../c"}, "http://h.example/dl/a/c"},
      {"http://h.example/dl", {"../../../x"}, "http://h.example/x"},
      {"http://h.example/dl", {"http://other.example/x", "y"}, "http://other.example/x/y"},
      {"http://h.example/dl", {"?q=1"}, "http://h.example/dl/?q=1"},
      {"https://h.example/dl", {"a b.txt"}, "https://h.example/dl/a%20b.txt"},
      // Bytes a URL cannot hold are encoded in the base as well, not carried over.
      {"https://h.example/d\xC3\xA9 x", {"a"}, "https://h.example/d%C3%A9%20x/a"},
      {"https://h.example/d\x01l", {"a"}, "https://h.example/d%01l/a"},
      {"https://h.example/dl", {"http://o.example/\xC3\xA9", "a\tb"}, "http://o.example/%C3%A9/a%09b"},
      {"http://h.example/dl", {}, "http://h.example/dl"},
  };
  for (const auto& c : cases) EXPECT_EQ(join_url(c.base, c.parts), c.joined) << c.base;
}

TEST(JoinUrlTest, RefusesABaseThatIsNotAnAbsoluteUrl) {
  try {
    join_url("downloads/dl", {"setup.exe"});
    FAIL() << "no error";
  } catch (const InstallationError& e) {
    EXPECT_THAT(e.error(), ::testing::HasSubstr("Not a valid URL: 'downloads/dl'"));
  }
}

TEST(JoinUrlTest, RefusesAPartWhoseHostDecodesToAControlByte) {
  // libcurl refuses some decoded bytes in a host itself and lets DEL through.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"https://a%7Fb/x", "the host name holds a blank or control character"},
      {"http://a%20b/", "Cannot join 'http://a%20b/' to the address 'http://h.example/dl'"},
      {"http://a%0Ab/", "Cannot join 'http://a%0Ab/' to the address 'http://h.example/dl'"},
  };
  for (const auto& [part, error] : cases) {
    try {
      const std::string joined = join_url("http://h.example/dl", {part});
      ADD_FAILURE() << part << " gave " << joined;
    } catch (const InstallationError& e) {
      EXPECT_THAT(e.error(), ::testing::HasSubstr(error)) << part;
    }
  }
}

TEST(UrlWithoutUserinfoTest, DropsTheLoginAndKeepsTheRest) {
  const std::pair<const char*, const char*> cases[] = {
      {"http://user:secret@proxy:8080/x?a=b@c", "http://proxy:8080/x?a=b@c"},
      {"http://a@b@host/", "http://host/"},
      {"user:secret@proxy:3128", "proxy:3128"},
      {"http://host/path@x", "http://host/path@x"},  // an @ in the path is no login
      {"http://host", "http://host"},
  };
  for (const auto& [url, shown] : cases) EXPECT_EQ(url_without_userinfo(url), shown) << url;
}

}  // namespace
}  // namespace velmor
