#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>

namespace velmor::testing {

// A real HTTP proxy on 127.0.0.1 on a free port, in a fresh directory, that
// demands a login and stops when destroyed.
class TestProxy {
 public:
  enum class Kind {
    tinyproxy_basic,  // tinyproxy with basic authentication
    squid_digest,     // squid with digest authentication
    squid_ntlm,       // squid with its NTLM test helper (accepts any password)
  };

  // Starts the proxy with the login user/password. Returns none and sets
  // `skip_reason` when the proxy program is not installed, unless the environment
  // variable CI is set (to any non-empty text): then, as when the program is
  // installed but does not start, it throws, and the test fails instead of
  // being skipped.
  static std::unique_ptr<TestProxy> start(Kind kind, const std::string& user, const std::string& password,
                                          std::string& skip_reason);
  ~TestProxy();
  TestProxy(const TestProxy&) = delete;
  TestProxy& operator=(const TestProxy&) = delete;

  int port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string host_and_port() const;
  // The proxy's own log (tinyproxy) or access log (squid).
  std::string log() const;

 private:
  TestProxy() = default;
  std::filesystem::path dir_;
  std::filesystem::path log_file_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace velmor::testing
