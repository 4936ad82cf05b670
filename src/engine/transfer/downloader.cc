/*
 * Reads the proxy settings, splits addresses and hashes files for downloaders whose transfers are
 * done by derived classes. The constructor sends the proxy host through parse_url, so it obeys the
 * same rules as other addresses, and check_connection turns a failed fetch_url into a result pair.
 * The MD5 routine works alone, reading the file block by block.
 */
#include "engine/transfer/downloader.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/core/installation_error.h"
#include "engine/platform/random_access_file.h"
#include "engine/transfer/download_error.h"
#include "engine/transfer/md5_digest.h"
#include "engine/transfer/url_join.h"

namespace velmor {

namespace {

std::string lower(std::string text) {
  // tolower is undefined for negative values, which a plain char may hold, hence the cast.
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool is_host_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
}

}  // namespace

Downloader::Downloader(Options& options) : options_(options) {
  proxy_user = options.proxyuser;
  proxy_password = options.proxypass;
  proxy_type = options.proxytype;
  if (!options.proxyhost) return;
  std::string text = *options.proxyhost;
  if (text.rfind("http://", 0) != 0) text = "http://" + text;
  ParsedUrl parsed = parse_url(text);
  proxy_host = parsed.host;
  proxy_port = parsed.port;
}

ParsedUrl Downloader::parse_url(const std::string& url) {
  ParsedUrl parsed;
  const auto scheme_end = url.find("://");
  const std::string scheme = scheme_end == std::string::npos ? "" : lower(url.substr(0, scheme_end));
  // Text without "://" has an empty scheme and stops here, so scheme_end is a real position from
  // here on.
  if (scheme != "http" && scheme != "https") throw InstallationError("Scheme must be one of http or https");
  parsed.is_ssl = scheme == "https";

  const std::size_t start = scheme_end + 3;
  const std::size_t location_end = url.find_first_of("/?#", start);
  const std::string location = url.substr(start, location_end == std::string::npos ? std::string::npos : location_end - start);
  // A host name of letters, digits, "-" and ".", then optionally ":" and 2 to 5 digits.
  std::size_t host_end = 0;
  while (host_end < location.size() && is_host_char(location[host_end])) ++host_end;
  bool valid = host_end > 0;
  parsed.host = location.substr(0, host_end);
  parsed.port = parsed.is_ssl ? 443 : 80;
  if (valid && host_end < location.size()) {
    const std::string port = location.substr(host_end + 1);
    // The five-digit limit keeps stoi from overflowing; "host:8080" passes and "host:70000" does
    // not. An address with a login fails too, since "@" is neither a host character nor a digit.
    valid = location[host_end] == ':' && port.size() >= 2 && port.size() <= 5 &&
            port.find_first_not_of("0123456789") == std::string::npos && std::stoi(port) <= 65535;
    if (valid) parsed.port = std::stoi(port);
  }
  // The message never echoes a login given in the address.
  if (!valid) throw InstallationError("Invalid host and/or port: " + url_without_userinfo(location));

  if (location_end != std::string::npos && url[location_end] == '/') {
    std::string path = url.substr(location_end, url.find_first_of("?#", location_end) - location_end);
    const auto first = path.find_first_not_of('/');
    const auto last = path.find_last_not_of('/');
    // Cuts the slashes at both ends: for "//a/b/" first is 2 and last is 4, leaving "a/b".
    parsed.path = first == std::string::npos ? "" : path.substr(first, last - first + 1);
  }
  return parsed;
}

std::pair<bool, std::string> Downloader::check_connection(const std::string& url) {
  try {
    // Only DownloadError becomes a false result; other exceptions reach the caller.
    return {true, fetch_url(url, false)};
  } catch (const DownloadError& e) {
    return {false, std::string("Cannot make a connection to Internet\n") + e.what()};
  }
}

std::optional<std::string> Downloader::compute_md5sum(const std::string& filename, std::size_t bufsize) {
  int error = 0;
  const auto file = platform::RandomAccessFile::open(filename, platform::RandomAccessFile::Access::read_only, error);
  if (!file) {
    std::fprintf(stderr, "%s: Can't open: %s\n", filename.c_str(), std::strerror(error));
    return std::nullopt;
  }
  Md5 md5;
  // A bufsize of 0 falls back to 8096, since an empty buffer could not take in a byte.
  std::vector<char> buffer(bufsize > 0 ? bufsize : 8096);
  for (std::uint64_t offset = 0;;) {
    const std::int64_t n = file->read_at(buffer.data(), buffer.size(), offset, error);
    if (n < 0) {
      std::fprintf(stderr, "%s: I/O error: %s\n", filename.c_str(), std::strerror(error));
      return std::nullopt;
    }
    if (n == 0) break;
    md5.update(buffer.data(), static_cast<std::size_t>(n));
    // Advancing by the count actually read lets the next read continue where a short one stopped.
    offset += static_cast<std::uint64_t>(n);
  }
  return md5.hexdigest();
}

}  // namespace velmor
