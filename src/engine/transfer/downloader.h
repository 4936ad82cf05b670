#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/core/options.h"

namespace velmor {

class Logger;
class ProgressCallback;
class DownloadWatcher;

// The parts of an http or https address that the downloader needs.
struct ParsedUrl {
  std::string host;
  int port = 0;
  std::string path;  // without leading or trailing "/", without query
  bool is_ssl = false;
};

// What the front-ends know of a downloader: fetches into memory, file downloads
// with retries, resumption and MD5 verification, posts, and the progress record
// of the file being downloaded.
class Downloader {
 public:
  static constexpr int MAX_TRIES = 5;  // attempts per fetch or file download
  static constexpr int DELAY = 5;      // seconds; the wait after attempt n (from 1) is n * DELAY

  // Takes the proxy settings from the options record. Throws InstallationError
  // for a proxy host that cannot be parsed.
  explicit Downloader(Options& options);
  virtual ~Downloader() = default;
  Downloader(const Downloader&) = delete;
  Downloader& operator=(const Downloader&) = delete;

  Options& options() const { return options_; }

  // Splits an http or https address. Throws InstallationError "Scheme must be one
  // of http or https" or "Invalid host and/or port: <location>". Without a port,
  // 443 for https and 80 for http.
  static ParsedUrl parse_url(const std::string& url);

  // Fetches the address without a text meter: (true, body), or (false, "Cannot
  // make a connection to Internet\n" followed by the error).
  std::pair<bool, std::string> check_connection(const std::string& url);

  // Lower-case hexadecimal MD5 digest of a file read in blocks of `bufsize`. A
  // file that cannot be opened or read is reported on standard error
  // ("<path>: Can't open: <error>" or "<path>: I/O error: <error>") and gives none.
  static std::optional<std::string> compute_md5sum(const std::string& filename, std::size_t bufsize = 8096);

  // The body of a 200 answer; throws DownloadError otherwise.
  virtual std::string fetch_url(const std::string& url, bool textprogress = false) = 0;
  // True when the file is complete and its digest verified, false when it could
  // not be verified (no digest given). Throws DownloadError when the transfer
  // failed, InstallationError when the digest differs.
  virtual bool download_url_to_file(const std::string& url, const std::string& destination, Logger& logger,
                                    const std::optional<std::string>& md5sum = std::nullopt) = 0;
  // True when the server accepted the data (200, 201 or 206); never throws.
  virtual bool post_url(const std::string& url, const std::string& data) = 0;

  // The progress record of the current or last file download; none before the
  // first. Another thread may read it while a download runs; take it afresh each
  // time, as every file download replaces it.
  virtual std::shared_ptr<ProgressCallback> get_progress() const = 0;

  // Stops the running download or fetch and every later one, from any thread:
  // the transfer is aborted, a wait between attempts ends at once, and what was
  // running fails with DownloadError of kind cancelled, without further attempts.
  virtual void cancel() = 0;
  virtual bool cancelled() const = 0;
  virtual void set_progress(std::shared_ptr<ProgressCallback> progress) = 0;

  // Proxy settings: the host name without scheme or port, the port (80 without a
  // proxy), the login, and the type word ("basic", "digest", "ntlm" or none).
  std::optional<std::string> proxy_host;
  int proxy_port = 80;
  std::optional<std::string> proxy_user;
  std::optional<std::string> proxy_password;  // secret: never logged
  std::optional<std::string> proxy_type;

  // Hears of packages, files, progress and retries; none by default. Not owned.
  DownloadWatcher* watcher = nullptr;

 private:
  Options& options_;
};

}  // namespace velmor
