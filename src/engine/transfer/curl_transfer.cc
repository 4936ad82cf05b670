#include "engine/transfer/curl_transfer.h"

#include <curl/curl.h>
#include <fmt/format.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#include "engine/platform/download_file.h"
#include "engine/transfer/md5_digest.h"
#include "engine/transfer/url_join.h"

namespace velmor {

namespace {

constexpr std::size_t kWriteBlockSize = 1 << 20;
// A receive buffer as large as a write block: a fast transfer then reads the
// socket in pieces of up to a block, fewer reads and calls back than with 256 KiB,
// which on a busy machine saves a large download much of its time in the kernel.
// A libcurl with a lower limit uses its largest size instead.
constexpr long kReceiveBufferSize = static_cast<long>(kWriteBlockSize);
// Bytes of a slow transfer reach the disk at least this often.
constexpr auto kFlushInterval = std::chrono::seconds(1);

void ensure_curl_initialised() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw CurlError("libcurl could not be initialised", CurlErrorKind::other);
  });
}

struct EasyHandle {
  CURL* curl = curl_easy_init();
  ~EasyHandle() {
    if (curl != nullptr) curl_easy_cleanup(curl);
  }
};

long auth_bits(ProxyScheme scheme) {
  switch (scheme) {
    case ProxyScheme::none: return CURLAUTH_NONE;
    case ProxyScheme::basic: return CURLAUTH_BASIC;
    case ProxyScheme::digest: return CURLAUTH_DIGEST;
    case ProxyScheme::ntlm: return CURLAUTH_NTLM;
    case ProxyScheme::any: return CURLAUTH_ANY;
  }
  return CURLAUTH_NONE;
}

CurlErrorKind kind_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return CurlErrorKind::connect;
    case CURLE_OPERATION_TIMEDOUT:
      return CurlErrorKind::timeout;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
      return CurlErrorKind::dropped;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_USE_SSL_FAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return CurlErrorKind::tls;
    case CURLE_PROXY:
      return CurlErrorKind::proxy;
    case CURLE_ABORTED_BY_CALLBACK:
      return CurlErrorKind::aborted;
    case CURLE_UNSUPPORTED_PROTOCOL:  // the URL was checked first: an answer that is not HTTP
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_RANGE_ERROR:
      return CurlErrorKind::protocol;
    case CURLE_WRITE_ERROR:
      return CurlErrorKind::local_file;
    default:
      return CurlErrorKind::other;
  }
}

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

// A Content-Range value: "bytes START-END/TOTAL", or "bytes */TOTAL" for a range
// that cannot be satisfied; TOTAL may be "*" (unknown).
struct ContentRange {
  std::optional<std::uint64_t> start;
  std::optional<std::uint64_t> end;
  std::optional<std::uint64_t> total;
};

bool read_number(std::string_view& text, std::uint64_t& out) {
  std::size_t digits = 0;
  out = 0;
  while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
    if (out > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return false;
    out = out * 10 + static_cast<std::uint64_t>(text[digits] - '0');
    ++digits;
  }
  text.remove_prefix(digits);
  return digits > 0;
}

std::optional<ContentRange> parse_content_range(std::string_view value) {
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
  if (!starts_with_nocase(value, "bytes ")) return std::nullopt;
  value.remove_prefix(6);
  ContentRange range;
  if (!value.empty() && value.front() == '*') {
    value.remove_prefix(1);
  } else {
    std::uint64_t start = 0, end = 0;
    if (!read_number(value, start) || value.empty() || value.front() != '-') return std::nullopt;
    value.remove_prefix(1);
    if (!read_number(value, end) || end < start) return std::nullopt;
    range.start = start;
    range.end = end;
  }
  if (value.empty() || value.front() != '/') return std::nullopt;
  value.remove_prefix(1);
  if (value == "*") return range;
  std::uint64_t total = 0;
  if (!read_number(value, total) || !value.empty()) return std::nullopt;
  range.total = total;
  return range;
}

// True when the URL can be used at all: it parses and names http or https. Checked
// before connecting, so that such a failure is told apart from a server's.
bool usable_url(const std::string& url) {
  CURLU* handle = curl_url();
  if (handle == nullptr) return false;
  bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* scheme = nullptr;
  if (ok) ok = curl_url_get(handle, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme != nullptr;
  if (ok) {
    const std::string_view word(scheme);
    ok = (word.size() == 4 || word.size() == 5) && starts_with_nocase(word, word.size() == 4 ? "http" : "https");
  }
  curl_free(scheme);
  curl_url_cleanup(handle);
  return ok;
}

}  // namespace

std::string request_url(const std::string& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
  std::string out;
  out.reserve(url.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    bool keep = c > 0x20 && c < 0x7f && std::strchr("\"<>\\^`{|}#", c) == nullptr;
    if (c == '%') keep = i + 2 < url.size() && is_hex(url[i + 1]) && is_hex(url[i + 2]);
    if (keep) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0f]);
    }
  }
  return out;
}

CurlError::CurlError(const std::string& message, CurlErrorKind kind, int curl_code)
    : std::runtime_error(message), kind_(kind), curl_code_(curl_code) {}

bool CurlError::may_succeed_when_repeated() const {
  switch (kind_) {
    case CurlErrorKind::connect:
    case CurlErrorKind::timeout:
    case CurlErrorKind::dropped:
    case CurlErrorKind::proxy:
    case CurlErrorKind::range_mismatch:
      return true;
    default:
      return false;
  }
}

// The state of one transfer, shared with libcurl's callbacks.
struct CurlTransfer::Request {
  CURL* curl = nullptr;
  CurlTransfer* owner = nullptr;
  std::exception_ptr failure;  // an exception thrown inside a callback

  // Into memory.
  std::string* body = nullptr;
  std::size_t memory_limit = 0;

  // Headers of the final answer (a new status line starts over).
  std::optional<ContentRange> content_range;
  bool via = false;

  // Into a file.
  const std::filesystem::path* file = nullptr;
  std::optional<std::uint64_t> resume_point;
  StreamingFileDigest* digest = nullptr;
  bool decided = false;  // the first body byte (or the end) has been seen
  int fd = -1;
  std::uint64_t written = 0;   // body bytes that reached the file
  std::int64_t expected = 0;   // length of the kept body, 0 while unknown
  std::vector<char> pending;   // body bytes not written yet
  std::chrono::steady_clock::time_point last_flush = std::chrono::steady_clock::now();
  std::string sink_error;      // why the transfer was stopped on our side
  CurlErrorKind sink_kind = CurlErrorKind::local_file;
  char error_buffer[CURL_ERROR_SIZE] = "";

  ~Request() {
    if (fd >= 0) platform::close_download_file(fd);
  }

  long status() const {
    long code = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }

  bool refuse(CurlErrorKind kind, std::string why) {
    sink_kind = kind;
    sink_error = std::move(why);
    return false;
  }

  // Decides what to do with the body once the status of the final answer is known.
  // Returns false (and sets sink_error) when the body cannot be taken.
  bool open_sink() {
    decided = true;
    const long code = status();
    if (code != 200 && code != 206) return true;  // not the file: not written
    bool append = false;
    if (code == 206) {
      const std::uint64_t asked = resume_point.value_or(0);
      const auto& r = content_range;
      const bool fits = r && r->start == asked && (!r->total || *r->end + 1 == *r->total);
      if (!fits)
        return refuse(CurlErrorKind::range_mismatch,
                      fmt::format("the server answered the request for {} from byte {} with {}", file->string(), asked,
                                  r && r->start ? fmt::format("bytes {}-{}", *r->start, *r->end) : "no usable range"));
      append = asked > 0;
    }
    try {
      fd = platform::open_download_file(file->string(),
                                        append ? platform::DownloadOpen::append : platform::DownloadOpen::replace);
    } catch (const platform::DownloadFileError& e) {
      return refuse(CurlErrorKind::local_file, e.what());
    }
    if (append) {
      // Drop anything past the resume point so the remainder lands right after it.
      if (const int error = platform::resume_download_at(fd, *resume_point); error != 0)
        return refuse(CurlErrorKind::local_file, fmt::format("cannot write {}: {}", file->string(), std::strerror(error)));
    } else {
      if (digest != nullptr) digest->restart();
      if (resume_point && owner->file_restart_) owner->file_restart_();
    }
    curl_off_t length = -1;
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    expected = length > 0 ? static_cast<std::int64_t>(length) : 0;
    return true;
  }

  // Body bytes are gathered into blocks of kWriteBlockSize: large writes cost the
  // kernel far less than libcurl's small pieces, and a full block goes to the digest
  // without being copied again. A slow transfer still reaches the disk about once a
  // second (see on_progress).
  bool write_to_file(const char* data, std::size_t size) {
    if (!decided && !open_sink()) return false;
    if (fd < 0) return true;  // body of an answer that is not kept
    while (size > 0) {
      if (pending.capacity() < kWriteBlockSize) pending.reserve(kWriteBlockSize);
      std::size_t take = std::min(size, kWriteBlockSize - pending.size());
      pending.insert(pending.end(), data, data + take);
      data += take;
      size -= take;
      if (pending.size() == kWriteBlockSize) {
        if (!flush_pending()) return false;
        report_progress();
      }
    }
    return true;
  }

  // Writes the gathered bytes to the file and hands them to the digest.
  bool flush_pending() {
    last_flush = std::chrono::steady_clock::now();
    if (fd < 0 || pending.empty()) return true;
    std::size_t done = 0;
    if (const int error = platform::write_download(fd, pending.data(), pending.size(), done); error != 0) {
      // What did reach the file still counts; the digest must match the file.
      if (digest != nullptr) digest->append(pending.data(), done);
      written += done;
      pending.clear();
      return refuse(CurlErrorKind::local_file, fmt::format("cannot write {}: {}", file->string(), std::strerror(error)));
    }
    written += pending.size();
    if (digest != nullptr) {
      pending = digest->append_block(std::move(pending));
    } else {
      pending.clear();
    }
    return true;
  }

  void report_progress() {
    if (owner->progress_ && fd >= 0) owner->progress_(expected, static_cast<std::int64_t>(written), 0, 0);
  }

  static size_t on_body(char* data, size_t, size_t size, void* user) {
    auto* request = static_cast<Request*>(user);
    try {
      if (request->body != nullptr) {
        if (request->body->size() + size > request->memory_limit) {
          request->refuse(CurlErrorKind::too_large,
                          fmt::format("the answer is larger than {} bytes, the most that is kept in memory",
                                      request->memory_limit));
          return 0;
        }
        request->body->append(data, size);
        return size;
      }
      return request->write_to_file(data, size) ? size : 0;
    } catch (...) {
      request->failure = std::current_exception();
      return 0;
    }
  }

  static size_t on_header(char* data, size_t, size_t size, void* user) {
    auto* request = static_cast<Request*>(user);
    std::string_view line(data, size);
    // A new status line starts the headers of another answer (proxy, 100 Continue).
    if (starts_with_nocase(line, "HTTP/")) {
      request->content_range.reset();
      request->via = false;
    }
    if (starts_with_nocase(line, "Content-Range:")) request->content_range = parse_content_range(line.substr(14));
    if (starts_with_nocase(line, "Via:")) request->via = true;
    if (request->body != nullptr && starts_with_nocase(line, "Content-Length:")) {
      std::string_view value = line.substr(15);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      std::uint64_t length = 0;
      // Refused before the first byte, instead of after the limit's worth of them.
      if (read_number(value, length) && length > request->memory_limit) {
        request->refuse(CurlErrorKind::too_large,
                        fmt::format("the answer of {} bytes is larger than {} bytes, the most that is kept in memory",
                                    length, request->memory_limit));
        return 0;
      }
    }
    return size;
  }

  static int on_progress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
    auto* request = static_cast<Request*>(user);
    if (request->owner->cancelled_) return 1;
    try {
      if (request->file != nullptr) {
        // Bytes of a slow transfer do not wait in memory for a full block.
        if (!request->pending.empty() && std::chrono::steady_clock::now() - request->last_flush > kFlushInterval &&
            !request->flush_pending())
          return 1;
        request->report_progress();
      } else if (request->owner->progress_) {
        request->owner->progress_(dltotal, dlnow, ultotal, ulnow);
      }
    } catch (...) {
      request->failure = std::current_exception();
      return 1;
    }
    return 0;
  }
};

CurlTransfer::CurlTransfer() { ensure_curl_initialised(); }

void CurlTransfer::set_proxy_host(const std::string& host_and_port) { proxy_host_ = host_and_port; }
void CurlTransfer::set_proxy_username(const std::string& user) { proxy_user_ = user; }
void CurlTransfer::set_proxy_password(const std::string& password) { proxy_password_ = password; }
void CurlTransfer::set_proxy_type(ProxyScheme scheme) { proxy_type_ = scheme; }
void CurlTransfer::set_progress_callback(TransferProgressFunction callback) { progress_ = std::move(callback); }
void CurlTransfer::set_timeouts(const TransferTimeouts& timeouts) { timeouts_ = timeouts; }
void CurlTransfer::set_file_restart_callback(std::function<void()> callback) { file_restart_ = std::move(callback); }
void CurlTransfer::set_ca_file(const std::filesystem::path& file) { ca_file_ = file; }

bool CurlTransfer::is_proxy_login_rejected(int status) const {
  if (status == 407) return true;
  return status == 401 && !proxy_host_.empty() && proxy_user_.has_value() && !last_answer_via_proxy_;
}

void CurlTransfer::perform(Request& request, const std::string& url) {
  configure(request, url);
  conclude(request, cancelled_ ? CURLE_ABORTED_BY_CALLBACK : curl_easy_perform(request.curl));
}

void CurlTransfer::configure(Request& request, const std::string& url) {
  if (!usable_url(url))
    throw CurlError("the URL cannot be used (it must be a valid http or https address): " + url_without_userinfo(url),
                    CurlErrorKind::bad_request, CURLE_URL_MALFORMAT);
  CURL* curl = request.curl;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, request.error_buffer);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts_.connect.count()));
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, timeouts_.low_speed_limit);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts_.low_speed_time.count()));
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Request::on_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &request);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &Request::on_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &request);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Request::on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &request);
  if (!ca_file_.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, ca_file_.c_str());
  if (!proxy_host_.empty()) {
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy_host_.c_str());
    curl_easy_setopt(curl, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    if (proxy_type_ != ProxyScheme::none) {
      if (proxy_user_) curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, proxy_user_->c_str());
      if (proxy_password_) curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, proxy_password_->c_str());
      curl_easy_setopt(curl, CURLOPT_PROXYAUTH, auth_bits(proxy_type_));
    }
  }

}

void CurlTransfer::conclude(Request& request, int curl_code) {
  const auto code = static_cast<CURLcode>(curl_code);
  CURL* curl = request.curl;
  const char* error_buffer = request.error_buffer;
  last_answer_via_proxy_ = request.via;
  if (request.failure) std::rethrow_exception(request.failure);
  // Whatever arrived goes to disk, also when the transfer broke off: a retry
  // resumes after it.
  if (!request.flush_pending() && code == CURLE_OK) throw CurlError(request.sink_error, CurlErrorKind::local_file);
  request.report_progress();
  if (code == CURLE_OK) return;

  std::string detail = error_buffer[0] != '\0' ? error_buffer : curl_easy_strerror(code);
  CurlErrorKind kind = kind_of(code);
  long connect_code = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  if (connect_code == 407) kind = CurlErrorKind::proxy_authentication;
  // Too large response headers: the server broke HTTP, the connection did not drop.
  if (code == CURLE_RECV_ERROR && detail.find("header") != std::string::npos) kind = CurlErrorKind::protocol;
  if (!request.sink_error.empty()) {
    detail = request.sink_error;
    kind = request.sink_kind;
  } else if (code == CURLE_ABORTED_BY_CALLBACK) {
    detail = "transfer cancelled";
  }
  throw CurlError(detail, kind, static_cast<int>(code));
}

HttpResponse CurlTransfer::request_into_memory(const std::string& url, const std::string* post_data) {
  EasyHandle handle;
  if (handle.curl == nullptr) throw CurlError("libcurl could not create a transfer", CurlErrorKind::other);
  HttpResponse response;
  Request request;
  request.curl = handle.curl;
  request.owner = this;
  request.body = &response.body;
  request.memory_limit = memory_limit_;
  if (post_data != nullptr) {
    curl_easy_setopt(handle.curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(post_data->size()));
    curl_easy_setopt(handle.curl, CURLOPT_COPYPOSTFIELDS, post_data->c_str());
  }
  perform(request, request_url(url));
  response.status = static_cast<int>(request.status());
  return response;
}

HttpResponse CurlTransfer::fetch_url(const std::string& url) { return request_into_memory(url, nullptr); }

// A file download between begin_download and end_download: the easy handle, the
// state its callbacks share, and the texts libcurl keeps pointers to.
struct CurlTransfer::FileDownload::State {
  EasyHandle handle;
  std::filesystem::path file;
  std::string range;
  Request request;
};

CurlTransfer::FileDownload::FileDownload() : state_(std::make_unique<State>()) {}
CurlTransfer::FileDownload::~FileDownload() = default;
void* CurlTransfer::FileDownload::easy_handle() const { return state_->handle.curl; }

std::unique_ptr<CurlTransfer::FileDownload> CurlTransfer::begin_download(const std::string& url,
                                                                         const std::filesystem::path& file,
                                                                         std::optional<std::uint64_t> resume_point,
                                                                         StreamingFileDigest* digest) {
  if (resume_point && *resume_point > static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max()))
    throw ResumeOverflowError(fmt::format("resume point {} is out of range", *resume_point));
  if (resume_point == std::uint64_t{0}) resume_point.reset();
  if (resume_point) {
    std::optional<std::uint64_t> size;
    try {
      size = platform::existing_download_size(file.string());
    } catch (const platform::DownloadFileError& e) {
      throw CurlError(e.what(), CurlErrorKind::local_file);
    }
    if (!size || *size < *resume_point)
      throw CurlError(fmt::format("cannot resume {} at byte {}: the file holds {} bytes", file.string(), *resume_point,
                                  size.value_or(0)),
                      CurlErrorKind::local_file);
  }
  // Bytes already on disk are hashed before the request, on the digest's own thread.
  if (digest != nullptr) digest->begin(file, resume_point.value_or(0));

  std::unique_ptr<FileDownload> download(new FileDownload());
  FileDownload::State& state = *download->state_;
  if (state.handle.curl == nullptr) throw CurlError("libcurl could not create a transfer", CurlErrorKind::other);
  state.file = file;
  Request& request = state.request;
  request.curl = state.handle.curl;
  request.owner = this;
  request.file = &state.file;
  request.resume_point = resume_point;
  request.digest = digest;
  if (resume_point) {
    state.range = std::to_string(*resume_point) + "-";
    curl_easy_setopt(state.handle.curl, CURLOPT_RANGE, state.range.c_str());
  }
  configure(request, request_url(url));
  return download;
}

int CurlTransfer::end_download(FileDownload& download, int curl_code) {
  Request& request = download.state_->request;
  const std::filesystem::path& file = download.state_->file;
  StreamingFileDigest* digest = request.digest;
  const std::optional<std::uint64_t> resume_point = request.resume_point;
  try {
    conclude(request, curl_code);
    const long status = request.status();
    // An answer without a body still makes the (empty) file of a full download,
    // and a 206 without a body is checked like any other.
    if (!request.decided && (status == 200 || status == 206) && !request.open_sink())
      throw CurlError(request.sink_error, request.sink_kind);
    if (status == 416) {
      std::optional<std::uint64_t> size;
      try {
        size = platform::existing_download_size(file.string());
      } catch (const platform::DownloadFileError& e) {
        throw CurlError(e.what(), CurlErrorKind::local_file);
      }
      const auto& r = request.content_range;
      if (!resume_point || !size || (r && r->total && *r->total != *size))
        throw CurlError(fmt::format("the server answered the request for {} from byte {} with 416{}", file.string(),
                                    resume_point.value_or(0),
                                    r && r->total ? fmt::format(" for a file of {} bytes", *r->total) : ""),
                        CurlErrorKind::range_mismatch);
    }
  } catch (const CurlError& e) {
    if (e.kind() != CurlErrorKind::range_mismatch) throw;
    // The bytes on disk do not belong to the file the server has: keeping them
    // would fail the same way on every later run.
    if (request.fd >= 0) {
      platform::close_download_file(request.fd);
      request.fd = -1;
    }
    try {
      platform::discard_download_file(file.string());
    } catch (const platform::DownloadFileError& discard) {
      throw CurlError(discard.what(), CurlErrorKind::local_file);
    }
    if (digest != nullptr) digest->restart();
    throw CurlError(std::string(e.what()) + "; the partial file was discarded", CurlErrorKind::range_mismatch,
                    e.curl_code());
  }
  if (request.fd >= 0) {
    int fd = request.fd;
    request.fd = -1;
    if (const int error = platform::close_download_file(fd); error != 0)
      throw CurlError(fmt::format("cannot write {}: {}", file.string(), std::strerror(error)), CurlErrorKind::local_file);
  }
  return static_cast<int>(request.status());
}

int CurlTransfer::download_url(const std::string& url, const std::filesystem::path& file,
                               std::optional<std::uint64_t> resume_point, StreamingFileDigest* digest) {
  std::unique_ptr<FileDownload> download = begin_download(url, file, resume_point, digest);
  const CURLcode code = cancelled_ ? CURLE_ABORTED_BY_CALLBACK
                                   : curl_easy_perform(static_cast<CURL*>(download->easy_handle()));
  return end_download(*download, static_cast<int>(code));
}

void CurlTransfer::copy_settings(const CurlTransfer& other) {
  proxy_host_ = other.proxy_host_;
  proxy_user_ = other.proxy_user_;
  proxy_password_ = other.proxy_password_;
  proxy_type_ = other.proxy_type_;
  timeouts_ = other.timeouts_;
  memory_limit_ = other.memory_limit_;
  ca_file_ = other.ca_file_;
}

HttpResponse CurlTransfer::post_url(const std::string& url, const std::string& data) {
  return request_into_memory(url, &data);
}

}  // namespace velmor
