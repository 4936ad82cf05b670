// libcurl called through the engine's functions: options and information of every
// value type reach the library intact. A local file:// transfer needs no network.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace velmor {
namespace {

std::string file_url(const std::filesystem::path& path) {
  const std::string generic = path.generic_string();
  return (generic.front() == '/' ? "file://" : "file:///") + generic;
}

std::size_t keep(char* data, std::size_t size, std::size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

TEST(CurlLibrary, PassesOptionsAndInformationOfEveryType) {
  testing::TempDir dir;
  const std::string url = file_url(dir.write("data.bin", "0123456789"));
  ASSERT_EQ(curl_global_init(CURL_GLOBAL_DEFAULT), CURLE_OK);
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  std::string body;
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_URL, url.c_str()), CURLE_OK);                  // string
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 16384L), CURLE_OK);                // long
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keep), CURLE_OK);              // function
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body), CURLE_OK);                  // object
  EXPECT_EQ(curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t{4}), CURLE_OK);  // curl_off_t
  ASSERT_EQ(curl_easy_perform(curl), CURLE_OK);
  EXPECT_EQ(body, "456789");
  curl_off_t received = 0;
  EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &received), CURLE_OK);
  EXPECT_EQ(received, 6);
  char* effective = nullptr;
  EXPECT_EQ(curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective), CURLE_OK);
  ASSERT_NE(effective, nullptr);
  EXPECT_TRUE(std::string(effective).ends_with("/data.bin")) << effective;
  EXPECT_STREQ(curl_easy_strerror(CURLE_OK), "No error");
  curl_easy_cleanup(curl);
}

}  // namespace
}  // namespace velmor
