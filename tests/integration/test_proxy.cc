/*
 * Runs a real tinyproxy or squid as a child process on a loopback port, with authentication
 * switched on. Starting it checks that the programs exist, fills a temporary directory with
 * configuration, gives that directory to the proxy's account, spawns the program and polls until
 * the port accepts connections. The directory also receives the logs, which the test can read back
 * while the object lives. Destruction ends the process first and then deletes the directory.
 */
#include "integration/test_proxy.h"

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

// Passed to posix_spawn so that the proxy inherits the environment of the test.
extern char** environ;

namespace velmor::testing {

namespace {

// Absolute paths, because posix_spawn does not search PATH.
constexpr const char* kTinyproxy = "/usr/bin/tinyproxy";
constexpr const char* kSquid = "/usr/sbin/squid";
constexpr const char* kDigestHelper = "/usr/lib/squid/digest_file_auth";
constexpr const char* kNtlmHelper = "/usr/lib/squid/ntlm_fake_auth";

// Binding to port 0 makes the kernel choose a port, and getsockname tells which. The socket is
// closed again because the proxy has to bind that port itself.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    throw std::runtime_error("no free port on 127.0.0.1");
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Only a completed connect counts; the connection is closed at once without sending a request.
bool port_listens(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

void write_text(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  // A file that could not be opened ends up here too, since the stream stays in its failed state.
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

// Hands the directory and everything in it to the account the proxy runs as.
void give_to(const std::filesystem::path& dir, const char* user) {
  // Without root the proxy keeps the current user, who already owns the files.
  if (::geteuid() != 0) return;
  const passwd* pw = ::getpwnam(user);
  if (pw == nullptr) throw std::runtime_error(std::string("no user ") + user + " for the test proxy");
  if (::chown(dir.c_str(), pw->pw_uid, pw->pw_gid) != 0) throw std::runtime_error("cannot chown " + dir.string());
  // The iterator does not visit the directory itself, hence the separate chown above. Files
  // created after this call are not covered, so the configuration must be written first.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    if (::chown(entry.path().c_str(), pw->pw_uid, pw->pw_gid) != 0)
      throw std::runtime_error("cannot chown " + entry.path().string());
}

std::string tinyproxy_config(const std::filesystem::path& dir, int port, const std::string& user,
                             const std::string& password) {
  std::ostringstream c;
  // Only root can switch accounts. The names must match the account that give_to() receives.
  if (::geteuid() == 0) c << "User nobody\nGroup nogroup\n";
  c << "Port " << port << "\nListen 127.0.0.1\nTimeout 60\n"
    << "LogFile \"" << (dir / "tinyproxy.log").string() << "\"\n"
    << "PidFile \"" << (dir / "tinyproxy.pid").string() << "\"\n"
    << "Allow 127.0.0.1\nBasicAuth " << user << " " << password << "\n";
  return c.str();
}

// Caching is off, so a repeated request is not answered from a stored copy. The zero
// shutdown_lifetime lets squid end on SIGTERM without waiting for open client connections.
std::string squid_config(const std::filesystem::path& dir, int port, bool ntlm) {
  std::ostringstream c;
  c << "http_port 127.0.0.1:" << port << "\n"
    << "pid_filename " << (dir / "squid.pid").string() << "\n";
  if (::geteuid() == 0) c << "cache_effective_user proxy\n";
  c << "access_log stdio:" << (dir / "access.log").string() << "\n"
    << "cache_log " << (dir / "cache.log").string() << "\n"
    << "cache_store_log none\ncache deny all\nshutdown_lifetime 0 seconds\nvisible_hostname localhost\n";
  if (ntlm) {
    // This branch names no credentials; user and password matter only for digest, through
    // digest_passwd.
    c << "auth_param ntlm program " << kNtlmHelper << "\n"
      << "auth_param ntlm children 2 startup=1\n";
  } else {
    c << "auth_param digest program " << kDigestHelper << " " << (dir / "digest_passwd").string() << "\n"
      << "auth_param digest children 2 startup=1\n"
      << "auth_param digest realm test-proxy\n";
  }
  // Squid takes the first http_access rule that matches, and a rule matches only if all its ACLs
  // do. A client must therefore be local and logged in, and the final rule refuses the rest.
  c << "acl authed proxy_auth REQUIRED\nacl localnet src 127.0.0.1/32\n"
    << "http_access allow localnet authed\nhttp_access deny all\n";
  return c.str();
}

}  // namespace

// Returns a proxy that already accepts connections, or null with skip_reason filled in when a
// program is missing. Other failures throw.
std::unique_ptr<TestProxy> TestProxy::start(Kind kind, const std::string& user, const std::string& password,
                                            std::string& skip_reason) {
  const bool squid = kind != Kind::tinyproxy_basic;
  const char* program = squid ? kSquid : kTinyproxy;
  // Tinyproxy checks passwords itself and needs no helper; the loop below passes over the null.
  const char* helper = kind == Kind::squid_digest ? kDigestHelper : kind == Kind::squid_ntlm ? kNtlmHelper : nullptr;
  for (const char* needed : {program, helper}) {
    if (needed != nullptr && ::access(needed, X_OK) != 0) {
      const std::string missing = std::string(needed) + " is not installed (scripts/install-deps.sh installs it)";
      // In CI the proxy is a real part of the test run: missing, it fails the test.
      const char* ci = std::getenv("CI");
      // An empty CI variable counts as unset.
      if (ci != nullptr && *ci != '\0') throw std::runtime_error("CI is set and " + missing);
      skip_reason = missing;
      return nullptr;
    }
  }

  // Owned from here on, so an exception further down still runs the destructor, which cleans up
  // the process and directory.
  std::unique_ptr<TestProxy> proxy(new TestProxy);
  // The proxy drops to an unprivileged account, which must reach its directory:
  // a directory of its own, not below a test's private one.
  std::string pattern = (std::filesystem::temp_directory_path() / "velmor-proxy-XXXXXX").string();
  // mkdtemp replaces the X characters in place, so it needs a writable buffer.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  proxy->dir_ = pattern;
  // mkdtemp grants access to the owner alone; this widens it to 0755.
  std::filesystem::permissions(proxy->dir_, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                std::filesystem::perms::group_exec |
                                                std::filesystem::perms::others_read |
                                                std::filesystem::perms::others_exec);
  proxy->port_ = free_port();

  std::vector<std::string> args;
  if (squid) {
    auto conf = proxy->dir_ / "squid.conf";
    write_text(conf, squid_config(proxy->dir_, proxy->port_, kind == Kind::squid_ntlm));
    write_text(proxy->dir_ / "digest_passwd", user + ":" + password + "\n");
    // Comes after the files are written and before the spawn, so the proxy's account can read them
    // and create its logs and pid file.
    give_to(proxy->dir_, "proxy");
    proxy->log_file_ = proxy->dir_ / "access.log";
    // With -N squid stays in the foreground, as tinyproxy does with -d. A daemon would fork away,
    // and pid_ would name a process that has already ended.
    args = {program, "-N", "-f", conf.string()};
  } else {
    auto conf = proxy->dir_ / "tinyproxy.conf";
    write_text(conf, tinyproxy_config(proxy->dir_, proxy->port_, user, password));
    give_to(proxy->dir_, "nobody");
    proxy->log_file_ = proxy->dir_ / "tinyproxy.log";
    args = {program, "-d", "-c", conf.string()};
  }

  std::vector<char*> argv;
  // These pointers lead into the strings of args, which must not change or go away before the
  // spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto out = (proxy->dir_ / "console.txt").string();
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // The actions run in order: output is opened as descriptor 1 first, then errors are sent to the
  // same file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = ::posix_spawn(&proxy->pid_, program, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // After a failed spawn the pid is unspecified, and the destructor must not signal it.
    proxy->pid_ = -1;
    throw std::runtime_error(std::string("cannot start ") + program);
  }
  // Hang guard only: the proxies are ready in well under a second.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!port_listens(proxy->port_)) {
    int status = 0;
    // Zero means still running. Once the child is reaped its pid may be reused, so it is forgotten
    // here. The console text goes into the exception because the destructor deletes the file.
    if (::waitpid(proxy->pid_, &status, WNOHANG) == proxy->pid_) {
      proxy->pid_ = -1;
      std::ifstream console(out);
      std::stringstream text;
      text << console.rdbuf();
      throw std::runtime_error(std::string(program) + " ended at start-up: " + text.str());
    }
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error(std::string(program) + " did not listen on its port");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return proxy;
}

TestProxy::~TestProxy() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Wait for it (hang guard: then kill it outright).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int status = 0;
    // Polls every 20 ms and also reaps the child, so no zombie remains. An error from waitpid ends
    // the loop too.
    while (::waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The error_code overload reports failure without throwing, as a destructor must not let an
  // exception out.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string TestProxy::host_and_port() const { return "127.0.0.1:" + std::to_string(port_); }

// Reads the file afresh on each call and gives an empty string if it does not exist yet.
std::string TestProxy::log() const {
  std::ifstream in(log_file_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace velmor::testing
