#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace velmor {

class StreamingFileDigest;

// Proxy authentication schemes of the transfer layer.
enum class ProxyScheme {
  none,    // no proxy authentication
  basic,   // user and password sent in Base64
  digest,  // HTTP digest
  ntlm,    // NTLM handshake
  any,     // the most secure scheme the proxy offers
};
inline constexpr ProxyScheme PROXY_NONE = ProxyScheme::none;
inline constexpr ProxyScheme PROXY_BASIC = ProxyScheme::basic;
inline constexpr ProxyScheme PROXY_DIGEST = ProxyScheme::digest;
inline constexpr ProxyScheme PROXY_NTLM = ProxyScheme::ntlm;
inline constexpr ProxyScheme PROXY_ANY = ProxyScheme::any;

// Why a transfer failed without an HTTP answer.
enum class CurlErrorKind {
  connect,               // the host could not be resolved or refused the connection
  timeout,               // no connection in time, or the transfer stalled
  dropped,               // the connection ended before the whole answer arrived
  tls,                   // TLS handshake or certificate verification failed
  proxy,                 // the proxy failed in another way
  proxy_authentication,  // the proxy rejected the login while opening a tunnel
  aborted,               // cancelled through CurlTransfer::cancel()
  local_file,            // the local file could not be written, or is not a plain file
  range_mismatch,        // a 206 or 416 did not fit the request and the file on disk:
                         // the partial file was discarded, so a repeat fetches it whole
  protocol,              // the server broke HTTP (no status line, a status that is not
                         // a number, a header line beyond every limit)
  too_large,             // an answer kept in memory passed the memory limit
  bad_request,           // the URL cannot be used; found before connecting
  other,
};

// A transfer that failed without an HTTP status.
class CurlError : public std::runtime_error {
 public:
  CurlError(const std::string& message, CurlErrorKind kind, int curl_code = 0);

  CurlErrorKind kind() const { return kind_; }
  // libcurl's CURLcode, 0 when the failure did not come from libcurl.
  int curl_code() const { return curl_code_; }
  // True for failures that may succeed when the transfer is repeated (a refused,
  // dropped, stalled or timed-out connection).
  bool may_succeed_when_repeated() const;

 private:
  CurlErrorKind kind_;
  int curl_code_;
};

// A resume offset that the transfer layer cannot express; the caller starts the
// file over.
class ResumeOverflowError : public std::overflow_error {
 public:
  using std::overflow_error::overflow_error;
};

// The four progress counts of the current transfer: total bytes to download,
// bytes downloaded so far, total bytes to upload, bytes uploaded. A resumed
// transfer counts only the part still to come.
using TransferProgressFunction =
    std::function<void(std::int64_t dltotal, std::int64_t dlnow, std::int64_t ultotal, std::int64_t ulnow)>;

// Limits that make a dead or stalled connection fail instead of hanging.
struct TransferTimeouts {
  std::chrono::seconds connect{30};
  // A transfer that moves fewer than `low_speed_limit` bytes per second on
  // average over `low_speed_time` counts as stalled and fails with
  // CurlErrorKind::timeout. A trickle of a few bytes a second is as good as dead
  // and must fail repeatably, not hold the installer for hours.
  long low_speed_limit = 256;
  std::chrono::seconds low_speed_time{60};
};

// Answers kept in memory (queries, posts, catalogue fetches) are small documents;
// one beyond this fails with CurlErrorKind::too_large instead of taking the memory.
inline constexpr std::size_t kDefaultMemoryLimit = 32u << 20;

// `url` with every character that a URL cannot carry percent-encoded (control
// characters, blanks, bytes outside ASCII, '"', '<', '>', '\', '^', '`', '{', '|', '}',
// '#', and a '%' that does not start an escape), so that a text appended to a
// query, such as a failure report's reason, reaches the server whole. Escapes
// already present are kept. Every transfer of CurlTransfer uses it.
std::string request_url(const std::string& url);

struct HttpResponse {
  int status = 0;
  std::string body;
};

// HTTP transfers over libcurl. Settings apply to every later transfer of the
// object. One transfer runs at a time per object; cancel() may be called from
// any thread.
//
// Redirects are not followed: a 3xx answer is returned as it is, so the caller
// sees the status. Only http and https are allowed; HTTPS verifies the server's
// certificate and host name.
class CurlTransfer {
 public:
  CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  // "host:port" or "host" of an HTTP proxy that every later transfer goes through.
  void set_proxy_host(const std::string& host_and_port);
  void set_proxy_username(const std::string& user);
  void set_proxy_password(const std::string& password);
  void set_proxy_type(ProxyScheme scheme);
  void set_progress_callback(TransferProgressFunction callback);
  void set_timeouts(const TransferTimeouts& timeouts);
  // Called (on the transferring thread) when an answer to a range request replaces
  // the file from its first byte, so progress counted from the resume point
  // starts again from zero.
  void set_file_restart_callback(std::function<void()> callback);
  void set_memory_limit(std::size_t bytes) { memory_limit_ = bytes; }
  // A file of certificates to trust instead of the system's (for a private CA).
  void set_ca_file(const std::filesystem::path& file);

  const std::string& proxy_host() const { return proxy_host_; }
  const std::optional<std::string>& proxy_username() const { return proxy_user_; }
  ProxyScheme proxy_type() const { return proxy_type_; }

  // GET into memory; the body is limited to the memory limit.
  HttpResponse fetch_url(const std::string& url);

  // GET into `file`, which is never opened through a link (a link at its name is
  // a CurlErrorKind::local_file failure). Only two answers write: 200 replaces the
  // file with its body, and a 206 whose Content-Range starts at the byte asked for
  // (the resume point, else 0) and runs to the end of the file appends its body
  // there. A 416 means that nothing remains only when a range was asked for and
  // its "bytes */TOTAL", when given, equals the size on disk; the file is then
  // left as it is. Any other 2xx (203, 204, ...) and every other status write
  // nothing and leave the file as it was; the status is returned.
  // A 206 or 416 that does not fit the request and the file discards the partial
  // file (it is emptied) and throws CurlError with CurlErrorKind::range_mismatch,
  // so that a repeat fetches the whole file instead of failing alike for ever.
  // The progress callback hears the bytes really written to the file in this
  // transfer (bytes received but not yet written are not counted), never of an
  // error page or a rejected answer. When `digest` is given it ends up covering
  // every byte of the file as written (see StreamingFileDigest). Returns the HTTP
  // status. Throws CurlError, ResumeOverflowError for an offset beyond the layer's
  // range, and std::system_error when bytes on disk cannot be read.
  int download_url(const std::string& url, const std::filesystem::path& file,
                   std::optional<std::uint64_t> resume_point = std::nullopt,
                   StreamingFileDigest* digest = nullptr);

  // download_url in two halves, for a caller that runs many file downloads at once
  // on one libcurl multi handle: begin_download checks the resume point, starts the
  // digest and prepares the transfer (it throws what download_url throws before
  // connecting); the caller runs easy_handle() (a CURL*) to its end and hands its
  // CURLcode to end_download, which applies every rule of download_url and returns
  // the status or throws. Progress goes to this object's callbacks, so each file
  // under way needs a CurlTransfer of its own (see copy_settings).
  class FileDownload {
   public:
    ~FileDownload();
    FileDownload(const FileDownload&) = delete;
    FileDownload& operator=(const FileDownload&) = delete;
    void* easy_handle() const;

   private:
    friend class CurlTransfer;
    struct State;
    FileDownload();
    std::unique_ptr<State> state_;
  };
  std::unique_ptr<FileDownload> begin_download(const std::string& url, const std::filesystem::path& file,
                                               std::optional<std::uint64_t> resume_point,
                                               StreamingFileDigest* digest);
  int end_download(FileDownload& download, int curl_code);

  // Takes the proxy, time-out, memory-limit and certificate settings of `other`.
  void copy_settings(const CurlTransfer& other);

  // POST of `data` (as a form body); the answer is limited to the memory limit.
  HttpResponse post_url(const std::string& url, const std::string& data);

  // Makes the running transfer, and every later one, fail with CurlErrorKind::aborted.
  void cancel() { cancelled_ = true; }
  bool cancelled() const { return cancelled_; }

  // True when `status`, the status of this object's last transfer, means that the
  // proxy rejected the login: 407, or a 401 that the proxy made itself (a proxy
  // user is set and the answer carries no Via header; some proxies, such as
  // tinyproxy, answer a wrong password with 401). A 401 that the proxy passed on
  // from the origin server carries Via and is the server's, not the proxy's.
  bool is_proxy_login_rejected(int status) const;

 private:
  struct Request;
  void perform(Request& request, const std::string& url);
  // The two halves of perform: the handle's options, and the outcome of its run.
  void configure(Request& request, const std::string& url);
  void conclude(Request& request, int curl_code);
  // GET, or POST of `post_data` when given, with the answer's body kept in memory.
  HttpResponse request_into_memory(const std::string& url, const std::string* post_data);

  std::string proxy_host_;
  std::optional<std::string> proxy_user_;
  std::optional<std::string> proxy_password_;
  ProxyScheme proxy_type_ = PROXY_NONE;
  TransferProgressFunction progress_;
  TransferTimeouts timeouts_;
  std::function<void()> file_restart_;
  std::size_t memory_limit_ = kDefaultMemoryLimit;
  bool last_answer_via_proxy_ = false;  // the last answer carried a Via header
  std::filesystem::path ca_file_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace velmor
