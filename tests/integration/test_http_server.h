#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
}

namespace velmor::testing {

// Faults a served file shows to its first requests.
struct FileFaults {
  // The first `fail_count` requests get `fail_status` with a short error page.
  int fail_status = 0;
  int fail_count = 0;
  // The first `drop_count` requests that reach byte `drop_at` of the file lose
  // their connection there.
  std::optional<std::uint64_t> drop_at;
  int drop_count = 1;
  // The first `stall_count` requests that reach byte `stall_at` stop receiving
  // data there, with the connection left open.
  std::optional<std::uint64_t> stall_at;
  int stall_count = 1;
  // Range headers are ignored: every answer is 200 with the whole file.
  bool ignore_ranges = false;
};

// One request as the server saw it.
struct SeenRequest {
  std::string method;
  std::string path;
  std::string range;  // the Range header, empty when absent
  std::string body;
  std::map<std::string, std::string> params;  // query parameters, decoded
  int status = 0;
  std::uint64_t body_bytes_sent = 0;  // file bytes handed to the connection
};

// A certificate and its key for an HTTPS test server.
struct TlsFiles {
  std::filesystem::path certificate;
  std::filesystem::path key;
};

// Writes a self-signed certificate for 127.0.0.1 (and "localhost") into `dir`.
TlsFiles make_self_signed_certificate(const std::filesystem::path& dir);

// An HTTP (or HTTPS) server on 127.0.0.1 on a free port, in a thread of the test
// process, with injectable faults. It stops when destroyed. Files honour single
// range requests ("bytes=N-"): 206 with Content-Range, 416 with "bytes */size"
// for a start at or past the end.
class TestHttpServer {
 public:
  explicit TestHttpServer(const TlsFiles* tls = nullptr);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" (https with TLS) followed by `path`.
  std::string url(const std::string& path) const;

  void add_file(const std::string& path, std::string content, FileFaults faults = {});
  // A fixed answer, for example a 302 with a Location header or a 404.
  void add_answer(const std::string& path, int status, std::string body,
                  std::vector<std::pair<std::string, std::string>> headers = {});
  // POSTs to `path` are recorded and answered with `status` and `reply`, or
  // "received " followed by the body without one.
  void add_post_target(const std::string& path, int status, std::optional<std::string> reply = std::nullopt);

  std::vector<SeenRequest> requests() const;
  std::vector<SeenRequest> requests_for(const std::string& path) const;

 private:
  struct ServedFile;
  struct Answer {
    int status;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
  };

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  bool tls_ = false;

  mutable std::mutex mutex_;
  std::condition_variable stopping_changed_;
  bool stopping_ = false;
  std::map<std::string, std::shared_ptr<ServedFile>> files_;
  std::map<std::string, Answer> answers_;
  std::map<std::string, std::pair<int, std::optional<std::string>>> post_targets_;
  std::vector<SeenRequest> seen_;
};

// Bytes that differ from file to file and from position to position.
std::string test_bytes(std::size_t size, unsigned seed = 1);

}  // namespace velmor::testing
