#pragma once

#include <optional>
#include <stdexcept>
#include <string>

namespace velmor {

// What went wrong with a transfer, so that callers decide on retries and reports
// without reading the message text.
enum class DownloadErrorKind {
  network,         // no HTTP answer: refused, dropped, stalled or timed-out connection, TLS
  http_status,     // the server answered with a status that is not accepted
  checksum,        // the bytes arrived but their digest is not the expected one
  authentication,  // the proxy rejected the login
  cancelled,       // the download was cancelled
};

// A download or fetch that did not succeed. `code` is the last HTTP status, or
// none when no answer came. Its text is "<msg> (code=<code>)" when the code is
// set and not zero, else the message alone.
class DownloadError : public std::runtime_error {
 public:
  DownloadError(std::string msg, std::optional<int> code, DownloadErrorKind kind);

  const std::string& msg() const { return msg_; }
  std::optional<int> code() const { return code_; }
  DownloadErrorKind kind() const { return kind_; }

 private:
  std::string msg_;
  std::optional<int> code_;
  DownloadErrorKind kind_;
};

std::string download_error_text(const std::string& msg, std::optional<int> code);

}  // namespace velmor
