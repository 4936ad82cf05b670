#pragma once

// What the benchmarks that run programs and serve files share: running a program
// and measuring it, a local nginx, free ports, generated files, medians.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmor::bench {

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;  // user + system time of the program and the children it waited for
  long max_rss_kb = 0;     // peak resident set size
  bool ok = false;         // exited with status 0
};

// Runs a program (argument vector, no shell) with its input from /dev/null and its
// output thrown away, and measures it.
Run run(const std::vector<std::string>& argv);

// A port of 127.0.0.1 that was free a moment ago.
int free_port();
// Whether something accepts connections on that port of 127.0.0.1.
bool port_listens(int port);

// Writes `mib` MiB of pseudo-random bytes (a sequence chosen by `seed`) and
// returns their MD5.
std::string make_random_file(const std::filesystem::path& file, std::size_t mib, std::uint64_t seed = 0);

double median(std::vector<double> values);

// A fresh directory below `base`, named `prefix` and six random characters, with
// an empty "www" folder in it; nginx's unprivileged workers can read both. Throws
// std::runtime_error when it cannot be made.
std::filesystem::path make_bench_dir(const std::filesystem::path& base, const std::string& prefix);

// The end of a benchmark's run: removes its directory (made by make_bench_dir) and
// gives the program's exit status, 1 after naming how many runs failed, else 0.
int finish_bench(const std::filesystem::path& dir, int failures);

// Makes `path`, and everything below it when it is a directory, readable by nginx's
// unprivileged workers.
void make_servable(const std::filesystem::path& path);

// make_random_file for a file nginx serves: readable by its workers.
std::string make_served_file(const std::filesystem::path& file, std::size_t mib, std::uint64_t seed = 0);

// A second process that keeps one core busy from its creation to its destruction,
// for figures taken beside other work.
class BusyProcess {
 public:
  BusyProcess();
  ~BusyProcess();
  BusyProcess(const BusyProcess&) = delete;
  BusyProcess& operator=(const BusyProcess&) = delete;

 private:
  pid_t pid_ = -1;
};

// nginx serving `root` on a port of 127.0.0.1, with its configuration, logs and
// temporary files in `dir` (the server a download site runs). A request for a file
// with a trailing slash (".../catalogue/?query") is answered with the file.
// `rate_limit` (bytes a second, 0: none) caps each connection, as a shaped link does.
class Nginx {
 public:
  Nginx(const std::filesystem::path& dir, const std::filesystem::path& root, int port = free_port(),
        std::size_t rate_limit = 0);
  ~Nginx();
  Nginx(const Nginx&) = delete;
  Nginx& operator=(const Nginx&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& name) const;

 private:
  int port_;
  pid_t pid_ = -1;
};

}  // namespace velmor::bench
