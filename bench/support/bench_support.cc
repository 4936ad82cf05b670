/*
 * Runs programs under a timer and sets up what transfer benchmarks need: files of known content, a
 * load on the processor and a local web server. Both the timed runs and nginx start through the
 * same spawn helper, which reports failure as a negative pid. For a transfer, the order is to make
 * the directory, put files in it, pick a port and start nginx on it, then clean up once the server
 * object is gone. The classes own a child process each, and their destructors end and reap it.
 */
#include "support/bench_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "engine/transfer/md5_digest.h"

extern char** environ;

namespace velmor::bench {

namespace fs = std::filesystem;

namespace {

double seconds_of(const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// posix_spawnp takes pointers to writable characters, so the arguments are copied and the pointers
// refer to that copy. A null pointer must close the list. A name without a slash, such as "curl",
// is looked up in PATH. The caller has to reap the returned pid.
pid_t spawn(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions) {
  std::vector<std::string> args = argv;
  std::vector<char*> pointers;
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, pointers[0], actions, nullptr, pointers.data(), environ) != 0) return -1;
  return pid;
}

sockaddr_in loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  return addr;
}

}  // namespace

// Only stdin and stdout go to /dev/null; the program's stderr stays visible. The clock starts
// before the spawn and stops after wait4, so process creation and exit are both counted.
Run run(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  Run result;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = spawn(argv, &actions);
  posix_spawn_file_actions_destroy(&actions);
  if (pid < 0) {
    std::fprintf(stderr, "cannot start %s\n", argv[0].c_str());
    return result;
  }
  int status = 0;
  // wait4 fills in the usage of this one child, whereas RUSAGE_CHILDREN would add up all children
  // reaped so far.
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
  result.max_rss_kb = usage.ru_maxrss;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!result.ok) std::fprintf(stderr, "%s failed (status %d)\n", argv[0].c_str(), status);
  return result;
}

// Binding to port 0 makes the kernel choose an unused port, which getsockname then reads back. The
// socket is closed before returning so that a server can bind the number.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = loopback(0);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

bool port_listens(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in addr = loopback(port);
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// The digest is fed the same blocks as the file, so nothing is read back. The generator's state
// carries over from block to block, and an equal seed and size give equal content.
std::string make_random_file(const fs::path& file, std::size_t mib, std::uint64_t seed) {
  std::ofstream out(file, std::ios::binary);
  std::vector<std::uint64_t> block(128 * 1024);  // 1 MiB
  std::uint64_t x = 0x9e3779b97f4a7c15ULL ^ seed;
  Md5 md5;
  for (std::size_t i = 0; i < mib; ++i) {
    for (auto& word : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      word = x;
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    md5.update(block.data(), block.size() * 8);
  }
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return md5.hexdigest();
}

// Takes a copy, so the caller's order survives the sort. The list must not be empty. An even count
// gives the upper middle value: for 1, 2, 3, 4 the index is 4 / 2 = 2, which yields 3.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

fs::path make_bench_dir(const fs::path& base, const std::string& prefix) {
  std::string pattern = (base / (prefix + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so the pattern holds the real name afterwards. It creates
  // the directory for its owner alone, hence the make_servable call once www exists.
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a directory in " + base.string());
  const fs::path dir = pattern;
  fs::create_directories(dir / "www");
  make_servable(dir);
  return dir;
}

int finish_bench(const fs::path& dir, int failures) {
  // With an error code, a failed removal does not throw and leaves the exit status to the failure
  // count.
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (failures) std::fprintf(stderr, "%d runs failed\n", failures);
  return failures ? 1 : 0;
}

// Adds permission bits and removes none, so that a server worker under another account can read
// the files. Directories also need the execute bit to be entered. Parents of the path are left as
// they are.
void make_servable(const fs::path& path) {
  const auto readable = fs::perms::group_read | fs::perms::others_read;
  const auto searchable = fs::perms::group_exec | fs::perms::others_exec;
  if (!fs::is_directory(path)) {
    fs::permissions(path, readable, fs::perm_options::add);
    return;
  }
  fs::permissions(path, readable | searchable, fs::perm_options::add);
  for (const auto& entry : fs::recursive_directory_iterator(path))
    fs::permissions(entry.path(), entry.is_directory() ? readable | searchable : readable, fs::perm_options::add);
}

std::string make_served_file(const fs::path& file, std::size_t mib, std::uint64_t seed) {
  const std::string md5 = make_random_file(file, mib, seed);
  make_servable(file);
  return md5;
}

BusyProcess::BusyProcess() {
  pid_ = ::fork();
  if (pid_ == 0) {
    // The child never leaves this loop, so it cannot run the caller's code. Volatile keeps the
    // compiler from dropping the additions.
    volatile std::uint64_t spin = 0;
    for (;;) spin = spin + 1;
  }
  if (pid_ < 0) throw std::runtime_error("cannot start a busy process");
}

BusyProcess::~BusyProcess() {
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

Nginx::Nginx(const fs::path& dir, const fs::path& root, int port, std::size_t rate_limit)
    : port_(port) {
  fs::create_directories(dir / "logs");
  fs::create_directories(dir / "tmp");
  std::ofstream conf(dir / "nginx.conf");
  conf << "worker_processes 1;\npid " << (dir / "nginx.pid").string() << ";\n"
       << "error_log " << (dir / "logs/error.log").string() << " warn;\n"
       << "events { worker_connections 64; }\n"
       << "http { include /etc/nginx/mime.types; default_type application/octet-stream;\n"
       << "  access_log off; sendfile on;\n"
       << (rate_limit > 0 ? "  limit_rate " + std::to_string(rate_limit) + ";\n" : std::string())
       << "  client_body_temp_path " << (dir / "tmp/body").string() << "; proxy_temp_path "
       << (dir / "tmp/proxy").string() << ";\n"
       << "  fastcgi_temp_path " << (dir / "tmp/fastcgi").string() << "; uwsgi_temp_path "
       << (dir / "tmp/uwsgi").string() << "; scgi_temp_path " << (dir / "tmp/scgi").string() << ";\n"
       << "  server { listen 127.0.0.1:" << port_ << "; root " << root.string() << ";\n"
       << "    location ~ ^(.+)/$ { try_files $1 $uri $uri/ =404; } } }\n";
  // Closing flushes the configuration to disk before nginx reads it.
  conf.close();
  // "daemon off;" keeps nginx in the spawned process, so pid_ stays the one to signal and wait
  // for.
  pid_ = spawn({"nginx", "-p", dir.string(), "-c", (dir / "nginx.conf").string(), "-e",
                (dir / "logs/error.log").string(), "-g", "daemon off;"},
               nullptr);
  if (pid_ < 0) throw std::runtime_error("cannot start nginx (scripts/install-deps.sh installs it)");
  // Polls until a connection succeeds, for at most 500 sleeps of 10 ms, about 5 seconds.
  for (int i = 0; i < 500 && !port_listens(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!port_listens(port_)) throw std::runtime_error("nginx did not start; see " + (dir / "logs/error.log").string());
}

// SIGQUIT asks nginx for a graceful stop, so the wait lasts until its open requests are done.
Nginx::~Nginx() {
  ::kill(pid_, SIGQUIT);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::string Nginx::url(const std::string& name) const {
  return "http://127.0.0.1:" + std::to_string(port_) + "/" + name;
}

}  // namespace velmor::bench
