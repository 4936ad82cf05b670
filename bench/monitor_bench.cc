// Cost of watching a running product installer.
//
// Usage: build/bin/monitor_bench [--seconds N] [--dir DIR]
//
// (a) A stand-in Linux installer (a shell script) runs for N seconds (60 by
//     default) and appends a progress line to its output every ~100 ms, while
//     run_linux_installer follows it with the real poll interval of 1 second.
//     Prints the CPU time of the watching thread (CLOCK_THREAD_CPUTIME_ID) and
//     of the installer and its children (RUSAGE_CHILDREN), the watch's share of
//     one core, and the ratio watch / installer. Goal: under 1% of a core.
// (b) One poll of a product log of 200 MB against one of 1 MB, a line having
//     been appended since the previous poll: the Linux reader (LogTail, which
//     reads only what was appended) and the Windows reader (last 10 lines from
//     the end), each against reading the whole file at each poll (what a
//     reader without memory does). Medians of 200 polls, page cache warm.

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/options.h"
#include "engine/monitor/installer_watch.h"
#include "engine/monitor/log_readers.h"
#include "engine/monitor/progress_state.h"
#include "engine/platform/log_file.h"
#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double children_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

void watch_cost(const fs::path& dir, int seconds) {
  const fs::path script = dir / "standin_installer.sh";
  {
    std::ofstream out(script);
    // About ten lines a second; "sleep 0.1" is a child of the installer, so its
    // cost counts as the installer's.
    out << "#!/bin/sh\nend=$(( $(date +%s) + " << seconds << " ))\ni=0\n"
        << "while [ $(date +%s) -lt $end ]; do\n"
        << "  echo \"INSTALL_PERCENTAGE:$(( i % 100 ))\"; echo \"unpacking file $i of the product archive\"\n"
        << "  i=$((i+1)); sleep 0.1\ndone\necho INSTALL_COMPLETE\n";
  }
  fs::permissions(script, fs::perms::owner_all);
  velmor::Options options;
  options.platform = "linux";
  options.target_dir = (dir / "target").string();
  auto log = velmor::LogFile::open((dir / "installation.log").string()).file;
  velmor::ProgressState progress;
  progress.reset(1);
  velmor::WatchSettings settings;  // the machine's context: real 1-second polls

  double watch_cpu = 0;
  double wall = 0;
  const double children_before = children_cpu_seconds();
  std::thread watcher([&] {
    const double cpu_before = thread_cpu_seconds();
    const auto begin = Clock::now();
    velmor::run_linux_installer(options, {script.string(), "Stand-in", "lumetra"}, *log, progress, settings);
    wall = std::chrono::duration<double>(Clock::now() - begin).count();
    watch_cpu = thread_cpu_seconds() - cpu_before;
  });
  watcher.join();
  const double installer_cpu = children_cpu_seconds() - children_before;
  std::printf("(a) installer ran %.1f s; watching thread CPU %.4f s (%.3f%% of a core); installer CPU %.3f s; "
              "watch / installer %.4f\n",
              wall, watch_cpu, 100.0 * watch_cpu / wall, installer_cpu, watch_cpu / installer_cpu);
}

void make_log(const fs::path& path, std::size_t bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const std::string line = "unpacking lib/libsomething.so.1.2.3 into the product directory .......\n";
  for (std::size_t written = 0; written < bytes; written += line.size()) out << line;
  out << "INSTALL_PERCENTAGE:50\n";
}

// Median seconds of one call of `poll` after a line was appended.
template <typename Poll>
double median_poll(const fs::path& path, Poll poll, int rounds) {
  std::vector<double> times;
  for (int i = 0; i < rounds; ++i) {
    std::ofstream(path, std::ios::binary | std::ios::app) << "INSTALL_PERCENTAGE:" << (i % 100) << "\n";
    const auto begin = Clock::now();
    poll();
    times.push_back(std::chrono::duration<double>(Clock::now() - begin).count());
  }
  return velmor::bench::median(times);
}

std::string read_whole_last_line(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string line, last;
  while (std::getline(in, line)) last = line;
  return last;
}

void poll_cost(const fs::path& dir) {
  struct Figures {
    double linux_poll, windows_poll, whole_read, first_linux_poll;
  };
  auto measure = [&](std::size_t bytes, int rounds) {
    const fs::path path = dir / ("product_" + std::to_string(bytes >> 20) + "mb.log");
    make_log(path, bytes);
    read_whole_last_line(path);  // warm the page cache
    Figures f{};
    velmor::LogTail tail(path.string());
    const auto begin = Clock::now();
    tail.poll();
    f.first_linux_poll = std::chrono::duration<double>(Clock::now() - begin).count();
    f.linux_poll = median_poll(path, [&] { tail.poll(); }, rounds);
    f.windows_poll = median_poll(path, [&] { velmor::get_win_exe_progress(path.string()); }, rounds);
    f.whole_read = median_poll(path, [&] { read_whole_last_line(path); }, 5);
    fs::remove(path);
    return f;
  };
  const Figures small = measure(std::size_t{1} << 20, 200);
  const Figures large = measure(std::size_t{200} << 20, 200);
  std::printf("(b) one poll after a line was appended (median), 1 MB log -> 200 MB log:\n");
  std::printf("    Linux reader   %9.1f us -> %9.1f us  (ratio 200MB/1MB %.2f)\n", small.linux_poll * 1e6,
              large.linux_poll * 1e6, large.linux_poll / small.linux_poll);
  std::printf("    Windows reader %9.1f us -> %9.1f us  (ratio 200MB/1MB %.2f)\n", small.windows_poll * 1e6,
              large.windows_poll * 1e6, large.windows_poll / small.windows_poll);
  std::printf("    whole read     %9.1f us -> %9.1f us  (ratio 200MB/1MB %.2f)\n", small.whole_read * 1e6,
              large.whole_read * 1e6, large.whole_read / small.whole_read);
  std::printf("    at 200 MB: Linux reader / whole read %.6f, Windows reader / whole read %.6f\n",
              large.linux_poll / large.whole_read, large.windows_poll / large.whole_read);
  std::printf("    the Linux reader's first poll of a file it has not read yet: %.1f us (1 MB), %.1f ms (200 MB)\n",
              small.first_linux_poll * 1e6, large.first_linux_poll * 1e3);
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  fs::path dir = fs::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--seconds") == 0) seconds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--dir") == 0) dir = argv[i + 1];
  }
  const fs::path work = dir / ("monitor_bench_" + std::to_string(::getpid()));
  fs::create_directories(work);
  poll_cost(work);
  watch_cost(work, seconds);
  fs::remove_all(work);
  return 0;
}
