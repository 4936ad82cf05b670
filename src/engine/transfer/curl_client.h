#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/transfer/curl_transfer.h"

namespace velmor {

class Logger;
class ProgressCallback;
class DownloadWatcher;
class StreamingFileDigest;

// The installer's proxy settings on the transfer layer, resumption of files
// already partly on disk, and a fresh progress record for every file download.
class CurlClient {
 public:
  // Without a proxy host nothing is set on the layer. Otherwise the layer gets
  // "host:port" (the port given, else the one in the host text, else 80), the
  // login when given, and the scheme of the proxy type word (scheme_for).
  // Throws InstallationError for a host that cannot be parsed.
  explicit CurlClient(const std::optional<std::string>& proxy_type = std::nullopt,
                      const std::optional<std::string>& proxy_host = std::nullopt,
                      std::optional<int> proxy_port = std::nullopt,
                      const std::optional<std::string>& proxy_user = std::nullopt,
                      const std::optional<std::string>& proxy_password = std::nullopt);

  // "basic" -> PROXY_BASIC, "digest" -> PROXY_DIGEST, "ntlm" -> PROXY_NTLM (the
  // NTLM handshake: basic would send the password in the clear to a proxy that
  // expects NTLM, and fail against one that accepts only NTLM); anything else
  // -> PROXY_NONE.
  static ProxyScheme scheme_for(const std::optional<std::string>& proxy_type);

  HttpResponse fetch_url(const std::string& url) { return transfer_.fetch_url(url); }
  HttpResponse post_url(const std::string& url, const std::string& data) { return transfer_.post_url(url, data); }

  // Downloads into `path` and returns the HTTP status. Without `resume` an
  // existing file is deleted first (InstallationError "could not remove <path>"
  // when that fails); with it, an existing file is continued from its size. The
  // progress record is a text meter with `textprogress`, else silent. A resume
  // point the layer cannot express makes the file start over, with warnings
  // through `logger`. `digest` follows the file's bytes (see CurlTransfer).
  // `watcher`, when given, hears of every move of the progress record.
  int download_url(const std::string& url, const std::string& path, bool resume = true, bool textprogress = false,
                   Logger* logger = nullptr, StreamingFileDigest* digest = nullptr, DownloadWatcher* watcher = nullptr);

  // The progress record of the current or last file download (none before the
  // first); safe to call from another thread.
  std::shared_ptr<ProgressCallback> progress() const;
  void set_progress(std::shared_ptr<ProgressCallback> progress);

  // The transfer layer under this client (time-outs, cancel).
  CurlTransfer& transfer() { return transfer_; }
  const CurlTransfer& transfer() const { return transfer_; }

 private:
  CurlTransfer transfer_;
  mutable std::mutex progress_mutex_;
  std::shared_ptr<ProgressCallback> progress_;
};

}  // namespace velmor
