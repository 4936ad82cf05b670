// Tail of a large log: time and peak memory of velmor::tail against "tail -n",
// on files of 200 MB and 2 GB, to show that neither grows with the file's size.
//
// Usage: build/bin/tail_bench [directory for the test files, default /tmp]
// Each measurement runs in a child process (this program with --child-tail, or
// tail -n) whose peak resident memory comes from wait4; times are the shortest
// wall-clock times of several runs, with the page cache warm.

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/platform/remove_tree.h"
#include "engine/files/tail.h"
#include "engine/platform/run_capture.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Measure {
  double seconds = 0;
  long max_rss_kb = 0;
};

// Runs argv with its output thrown away; wall time and the child's peak memory.
// Called in a fresh launcher process (--launch): Linux carries the peak memory
// of the process that spawned a child into the child's figure, so the spawner
// must be small, not this benchmark after it has read large chunks.
int launch(const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const auto begin = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) return 1;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
  std::printf("%.9f %ld\n", seconds, usage.ru_maxrss);
  return 0;
}

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

Measure run_child(const std::vector<std::string>& argv) {
  std::vector<std::string> launcher = {self_path(), "--launch"};
  launcher.insert(launcher.end(), argv.begin(), argv.end());
  const auto run = velmor::platform::run_and_capture(launcher);
  Measure m;
  if (!run.succeeded() || std::sscanf(run.out.c_str(), "%lf %ld", &m.seconds, &m.max_rss_kb) != 2) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return m;
}

// Shortest time and largest peak memory of several runs: the machine is shared,
// and the shortest run is the one least disturbed by other work.
Measure repeat(const std::vector<std::string>& argv, int runs = 15) {
  Measure best{1e9, 0};
  for (int i = 0; i < runs; ++i) {
    const Measure m = run_child(argv);
    best.seconds = std::min(best.seconds, m.seconds);
    best.max_rss_kb = std::max(best.max_rss_kb, m.max_rss_kb);
  }
  return best;
}

// In-process shortest time of one call, without process start-up.
double in_process_seconds(const std::string& path, std::size_t n, std::size_t offset) {
  std::vector<double> times;
  for (int i = 0; i < 101; ++i) {
    const auto begin = Clock::now();
    const auto result = velmor::tail(path, n, offset);
    times.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
    if (result.lines.size() != n) std::exit(2);
  }
  return *std::min_element(times.begin(), times.end());
}

// Writes `bytes` of log-like lines (about 80 characters, numbered).
void make_file(const std::string& path, std::uint64_t bytes) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::string block;
  std::uint64_t written = 0, number = 0;
  char line[128];
  while (written < bytes) {
    block.clear();
    while (block.size() < (1 << 20)) {
      const int len = std::snprintf(line, sizeof line,
                                    "2024-05-01 12:00:00 INFO line %012llu of the installer log text\n",
                                    static_cast<unsigned long long>(number++));
      block.append(line, static_cast<std::size_t>(len));
    }
    const std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), bytes - written));
    if (std::fwrite(block.data(), 1, chunk, out) != chunk) {
      std::perror("fwrite");
      std::exit(1);
    }
    written += chunk;
  }
  std::fputc('\n', out);  // the last line may have been cut by the size limit
  std::fclose(out);
}

int child_tail(const char* path, const char* n, const char* offset) {
  const auto result = velmor::tail(path, std::strtoull(n, nullptr, 10), std::strtoull(offset, nullptr, 10));
  for (const auto& line : result.lines) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--child-tail") == 0) return child_tail(argv[2], argv[3], argv[4]);
  if (argc == 2 && std::strcmp(argv[1], "--child-noop") == 0) return 0;
  if (argc > 2 && std::strcmp(argv[1], "--launch") == 0)
    return launch(std::vector<std::string>(argv + 2, argv + argc));

  const std::string base = argc > 1 ? argv[1] : "/tmp";
  std::string pattern = base + "/velmor-tail-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  const std::string self = self_path();

  const Measure noop = repeat({self, "--child-noop"});
  std::printf("empty process of this program: %.2f ms, %ld KiB peak\n\n", noop.seconds * 1e3, noop.max_rss_kb);
  std::printf("%-7s %6s %6s | %10s %10s %7s | %9s %9s %7s | %12s\n", "file", "lines", "offset",
              "ours ms", "tail ms", "ratio", "ours KiB", "tail KiB", "ratio", "in-process us");

  struct Row {
    std::uint64_t size;
    std::size_t n, offset;
    Measure ours, theirs;
    double in_process;
  };
  std::vector<Row> rows;
  for (std::uint64_t size : {std::uint64_t{200} << 20, std::uint64_t{2} << 30}) {
    const std::string path = dir + "/log_" + std::to_string(size >> 20) + "MB.txt";
    const auto begin = Clock::now();
    make_file(path, size);
    std::fprintf(stderr, "wrote %s in %.1f s\n", path.c_str(),
                 std::chrono::duration<double>(Clock::now() - begin).count());
    for (std::size_t n : {std::size_t{10}, std::size_t{1000}, std::size_t{100000}}) {
      // Same answer as tail -n before anything is timed.
      const auto expected = velmor::platform::run_and_capture({"tail", "-n", std::to_string(n), path});
      std::string ours_text;
      for (const auto& line : velmor::tail(path, n).lines) ours_text += line + '\n';
      if (ours_text != expected.out) {
        std::fprintf(stderr, "output differs from tail -n %zu\n", n);
        return 1;
      }
      Row row{size, n, 0, repeat({self, "--child-tail", path, std::to_string(n), "0"}),
              repeat({"tail", "-n", std::to_string(n), path}), in_process_seconds(path, n, 0)};
      rows.push_back(row);
    }
    // With an offset there is no tail option to compare with; ours alone.
    rows.push_back(Row{size, 10, 1000, repeat({self, "--child-tail", path, "10", "1000"}), {},
                       in_process_seconds(path, 10, 1000)});
    velmor::remove(path);
  }
  for (const Row& r : rows) {
    const std::string file = std::to_string(r.size >> 20) + "MB";
    if (r.theirs.seconds > 0) {
      std::printf("%-7s %6zu %6zu | %10.2f %10.2f %7.2f | %9ld %9ld %7.2f | %12.1f\n", file.c_str(), r.n,
                  r.offset, r.ours.seconds * 1e3, r.theirs.seconds * 1e3, r.ours.seconds / r.theirs.seconds,
                  r.ours.max_rss_kb, r.theirs.max_rss_kb,
                  static_cast<double>(r.ours.max_rss_kb) / static_cast<double>(r.theirs.max_rss_kb),
                  r.in_process * 1e6);
    } else {
      std::printf("%-7s %6zu %6zu | %10.2f %10s %7s | %9ld %9s %7s | %12.1f\n", file.c_str(), r.n, r.offset,
                  r.ours.seconds * 1e3, "-", "-", r.ours.max_rss_kb, "-", "-", r.in_process * 1e6);
    }
  }
  // Growth with the file's size: the same request on 2 GB against 200 MB.
  std::printf("\n2 GB / 200 MB, ours:\n");
  const std::size_t per_size = rows.size() / 2;
  for (std::size_t i = 0; i < per_size; ++i) {
    const Row& small = rows[i];
    const Row& large = rows[i + per_size];
    std::printf("  lines %6zu offset %4zu: time x%.2f (in-process x%.2f), peak memory x%.2f\n", small.n,
                small.offset, large.ours.seconds / small.ours.seconds, large.in_process / small.in_process,
                static_cast<double>(large.ours.max_rss_kb) / static_cast<double>(small.ours.max_rss_kb));
  }
  velmor::remove(dir);
  return 0;
}
