#include "engine/transfer/url_join.h"

#include <curl/curl.h>

#include <memory>

#include "engine/core/installation_error.h"

namespace velmor {
namespace {

struct UrlHandleDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlHandleDeleter>;

// Setting a URL on a handle that already holds one resolves it as a reference
// relative to the held URL.
// `what` names the text for the error message.
void set_url(CURLU* handle, const std::string& url, const std::string& what) {
  const CURLUcode code = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0);
  if (code != CURLUE_OK) throw InstallationError(what + ": " + curl_url_strerror(code));
}

std::string get_url(CURLU* handle, std::string_view base) {
  char* text = nullptr;
  const CURLUcode code = curl_url_get(handle, CURLUPART_URL, &text, 0);
  if (code != CURLUE_OK || text == nullptr)
    throw InstallationError("Cannot join URL parts to the address '" + std::string(base) +
                            "': " + curl_url_strerror(code));
  std::string url(text);
  curl_free(text);
  return url;
}

// The text with every byte a URL cannot hold (blanks, controls, non-ASCII)
// percent-encoded. libcurl encodes such bytes in a relative reference but keeps
// them as they are in an absolute URL, so a base or a part that is an absolute
// URL would carry them into the joined address.
std::string encode_unsafe_bytes(const std::string& text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > 0x20 && byte < 0x7F) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

// Every byte that can never stand in an address as it is, not even in a host name.
const std::string& control_bytes() {
  static const std::string bytes = [] {
    std::string b;
    for (int c = 0; c <= 0x20; ++c) b += static_cast<char>(c);
    b += '\x7F';
    return b;
  }();
  return bytes;
}

}  // namespace

std::string join_url(std::string_view base, const std::vector<std::string>& parts) {
  // The base text is used as given, not as libcurl would print it: a base with
  // no path ("http://host") prints as "http://host/", and appending "/" to that
  // would add an empty segment.
  std::string current(base);
  for (const std::string& part : parts) {
    UrlHandle handle(curl_url());
    if (!handle) throw InstallationError("Out of memory while joining URL parts");
    set_url(handle.get(), encode_unsafe_bytes(current) + "/", "Not a valid URL: '" + current + "'");
    const std::string joining = "Cannot join '" + part + "' to the address '" + current + "'";
    set_url(handle.get(), encode_unsafe_bytes(part), joining);
    current = get_url(handle.get(), base);
    // libcurl decodes a percent-encoded host name, so an absolute part such as
    // "http://a%7Fb/" would come back with a raw control byte in its host.
    if (const auto bad = current.find_first_of(control_bytes()); bad != std::string::npos)
      throw InstallationError(joining + ": the host name holds a blank or control character");
  }
  return current;
}

}  // namespace velmor

namespace velmor {

std::string url_without_userinfo(std::string_view url) {
  const auto scheme_end = url.find("://");
  const std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const auto authority_end = url.find_first_of("/?#", start);
  const auto authority = url.substr(start, authority_end == std::string_view::npos ? url.npos : authority_end - start);
  const auto at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  return std::string(url.substr(0, start)) + std::string(url.substr(start + at + 1));
}

}  // namespace velmor
