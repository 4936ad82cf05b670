/*
 * Serves scripted bytes over raw loopback sockets. One thread accepts connections and gives each
 * its own thread, which reads a request head, records it, asks the script for a reply and sends
 * that, at once or byte by byte. The mutex guards the recorded requests and, while the acceptor
 * runs, the socket and thread lists. Accepted sockets stay open until the destructor has joined
 * the threads that use them.
 */
#include "integration/hostile_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace velmor::testing {

namespace {

bool send_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    // send() may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a client that
    // has gone away into an error return instead of a SIGPIPE that would end the test program.
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The name must be given in lower case; the value keeps the case it was sent in.
std::string header_value(const std::string& head, const std::string& name) {
  std::string lower_head = head;
  std::transform(lower_head.begin(), lower_head.end(), lower_head.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const auto at = lower_head.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  // The 3 skips CR, LF and the colon: for "range" the value begins at least 8 characters after the
  // match.
  auto start = at + name.size() + 3;
  while (start < head.size() && head[start] == ' ') ++start;
  return head.substr(start, head.find("\r\n", start) - start);
}

}  // namespace

std::string raw_answer(int status, const std::string& body, const std::vector<std::string>& headers) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  bool has_length = false;
  for (const auto& h : headers) {
    out += h + "\r\n";
    if (h.rfind("Content-Length:", 0) == 0) has_length = true;
  }
  if (!has_length) out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return out + "Connection: close\r\n\r\n" + body;
}

HostileServer::HostileServer(Script script) : script_(std::move(script)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listen_fd_ < 0 || ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0 || ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("the hostile server cannot listen on 127.0.0.1");
  port_ = ntohs(addr.sin_port);
  acceptor_ = std::thread([this] {
    for (;;) {
      pollfd p{listen_fd_, POLLIN, 0};
      // The 50 ms limit lets the thread notice stopping_ when nobody connects.
      if (::poll(&p, 1, 50) < 0 || stopping_) return;
      if ((p.revents & POLLIN) == 0) continue;
      int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::lock_guard lock(mutex_);
      open_fds_.push_back(fd);
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  });
}

HostileServer::~HostileServer() {
  stopping_ = true;
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the mutex, as serve() may still need it to record a request; the shutdown above
  // wakes threads blocked in recv().
  for (auto& t : connections_) t.join();
  for (int fd : open_fds_) ::close(fd);
  ::close(listen_fd_);
}

std::string HostileServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<RawRequest> HostileServer::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

void HostileServer::serve(int fd) {
  std::string head;
  char buffer[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;
    head.append(buffer, static_cast<std::size_t>(n));
  }
  RawRequest request;
  request.head = head.substr(0, head.find("\r\n\r\n") + 2);
  request.line = head.substr(0, head.find("\r\n"));
  request.range = header_value(request.head, "range");
  {
    std::lock_guard lock(mutex_);
    seen_.push_back(request);
  }
  // Called without the mutex, so the script may itself ask for requests(), which already include
  // this one.
  const RawReply reply = script_(request);
  // The default npos becomes the full size, so nothing trickles; a trickle_after of 10 with 12
  // bytes leaves two single sends.
  const std::size_t at_once = std::min(reply.trickle_after, reply.bytes.size());
  if (!send_all(fd, reply.bytes.data(), at_once)) return;
  for (std::size_t i = at_once; i < reply.bytes.size() && !stopping_; ++i) {
    std::this_thread::sleep_for(reply.trickle_every);
    if (!send_all(fd, reply.bytes.data() + i, 1)) return;
  }
  if (reply.hold_open) {
    while (!stopping_ && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
  }
  ::shutdown(fd, SHUT_WR);
}

}  // namespace velmor::testing
