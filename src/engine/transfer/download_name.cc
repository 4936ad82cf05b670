/*
 * Turns a download address into a local file name by letting libcurl parse the URL, then checking
 * the last path segment for forms that could leave the directory.
 */
#include "engine/transfer/download_name.h"

#include <curl/curl.h>

#include "engine/transfer/curl_transfer.h"

namespace velmor {

std::optional<std::string> download_name_of(const std::string& url, std::string_view platform) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return std::nullopt;
  char* text = nullptr;
  const bool parsed = curl_url_set(handle, CURLUPART_URL, request_url(url).c_str(), 0) == CURLUE_OK &&
                      curl_url_get(handle, CURLUPART_PATH, &text, CURLU_URLDECODE) == CURLUE_OK && text != nullptr;
  std::string path = parsed ? text : "";
  curl_free(text);
  curl_url_cleanup(handle);
  if (!parsed) return std::nullopt;
  // The path is already decoded here, so "/a/b%20c.exe" gives "b c.exe".
  std::string name = path.substr(path.find_last_of('/') + 1);
  // The length 3 keeps the NUL in the set; a plain literal would end before it.
  if (name.empty() || name == "." || name == ".." || name.find_first_of(std::string("/\\\0", 3)) != std::string::npos)
    return std::nullopt;
  if (platform == "windows" && name.find(':') != std::string::npos) return std::nullopt;
  return name;
}

}  // namespace velmor
