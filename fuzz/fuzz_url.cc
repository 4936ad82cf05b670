// The URL helpers. join_url takes a base address and parts (the input split on
// NUL bytes): the only error it may raise is InstallationError, no parts leave
// the base as given, and an address made from parts holds no blank or control
// byte, and non-ASCII bytes only in an internationalised host name. Downloader::parse_url
// raises only InstallationError, and what it returns is what its contract says:
// a host of host characters, a port in range, a path without the slashes around
// it, a query or a fragment.

#include <string>
#include <vector>

#include "engine/core/installation_error.h"
#include "engine/transfer/downloader.h"
#include "engine/transfer/url_join.h"
#include "fuzz_support.h"

namespace {

bool is_host_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

void check_join(const std::vector<std::string>& parts) {
  const std::vector<std::string> rest(parts.begin() + 1, parts.end());
  try {
    const std::string joined = velmor::join_url(parts.front(), rest);
    if (rest.empty()) {
      FUZZ_CHECK(joined == parts.front(), "joining no parts changed the base");
      return;
    }
    // An internationalised host name keeps its letters; nothing else may.
    const std::size_t host_start = joined.find("://");
    const std::size_t host_end =
        host_start == std::string::npos ? std::string::npos : joined.find_first_of("/?#", host_start + 3);
    for (std::size_t i = 0; i < joined.size(); ++i) {
      const auto byte = static_cast<unsigned char>(joined[i]);
      const bool in_host = host_start != std::string::npos && i > host_start && i < host_end;
      FUZZ_CHECK(byte > 0x20 && byte != 0x7F && (byte < 0x80 || in_host),
                 "a joined address holds a byte a URL cannot hold: " + joined);
    }
  } catch (const velmor::InstallationError&) {
  }
}

void check_parse(const std::string& url) {
  velmor::ParsedUrl parsed;
  try {
    parsed = velmor::Downloader::parse_url(url);
  } catch (const velmor::InstallationError&) {
    return;
  }
  FUZZ_CHECK(!parsed.host.empty(), "an accepted address has no host: " + url);
  for (char c : parsed.host) FUZZ_CHECK(is_host_char(c), "a host holds a character hosts cannot: " + url);
  FUZZ_CHECK(parsed.port >= 0 && parsed.port <= 65535, "port out of range: " + url);
  FUZZ_CHECK(parsed.path.empty() || (parsed.path.front() != '/' && parsed.path.back() != '/'),
             "the path keeps a slash around it: " + url);
  FUZZ_CHECK(parsed.path.find_first_of("?#") == std::string::npos, "the path holds a query or fragment: " + url);
  FUZZ_CHECK(url.find(parsed.host) != std::string::npos && url.find(parsed.path) != std::string::npos,
             "host or path not taken from the address: " + url);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> parts = velmor::fuzz::split_on_nul(velmor::fuzz::as_text(data, size));
  check_join(parts);
  check_parse(parts.front());
  return 0;
}
