#include "engine/transfer/curl_transfer.h"

#include <gtest/gtest.h>

namespace velmor {
namespace {

TEST(RequestUrl, EncodesWhatAUrlCannotCarryAndKeepsTheRest) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"http://h:80/dl/12.1/setup.exe?build=1&platform=linux", "http://h:80/dl/12.1/setup.exe?build=1&platform=linux"},
      {"http://h/r?reason=Error: disk full", "http://h/r?reason=Error:%20disk%20full"},
      {"http://h/r?reason=a\nb #2 \"x\" <y> {z}|^`\\",
       "http://h/r?reason=a%0Ab%20%232%20%22x%22%20%3Cy%3E%20%7Bz%7D%7C%5E%60%5C"},
      {"http://h/a%20b%zz%", "http://h/a%20b%25zz%25"},
      {"http://h/caf\xc3\xa9", "http://h/caf%C3%A9"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_url(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velmor
