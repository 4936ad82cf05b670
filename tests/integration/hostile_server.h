#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace velmor::testing {

// One request as a hostile server read it.
struct RawRequest {
  std::string line;   // the request line, e.g. "GET /f.bin HTTP/1.1"
  std::string range;  // the Range header's value, empty when absent
  std::string head;   // the whole request head
};

// What a hostile server sends back: raw bytes, so anything can be said wrongly.
struct RawReply {
  std::string bytes;  // status line, headers and body, exactly as sent
  // Sends the first `trickle_after` bytes at once, then one byte every
  // `trickle_every` (a connection that is alive but dead slow).
  std::size_t trickle_after = std::string::npos;
  std::chrono::milliseconds trickle_every{0};
  // Keeps the connection open after the bytes until the client closes it.
  bool hold_open = false;
};

// "HTTP/1.1 <status> X", the headers, Content-Length of the body (unless the
// headers already name one) and the body.
std::string raw_answer(int status, const std::string& body, const std::vector<std::string>& headers = {});

// A server on a raw socket on 127.0.0.1 (free port) that answers each request with
// whatever the script says, one connection per request. Stops when destroyed.
class HostileServer {
 public:
  using Script = std::function<RawReply(const RawRequest&)>;
  explicit HostileServer(Script script);
  ~HostileServer();
  HostileServer(const HostileServer&) = delete;
  HostileServer& operator=(const HostileServer&) = delete;

  std::string url(const std::string& path) const;
  int port() const { return port_; }
  std::vector<RawRequest> requests() const;

 private:
  void serve(int fd);

  Script script_;
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex mutex_;
  std::vector<RawRequest> seen_;
  std::vector<int> open_fds_;
  std::vector<std::thread> connections_;
};

}  // namespace velmor::testing
