// Several downloads at once: the files of a release (16 of 16 MiB by default) served
// by a local nginx, once with every connection capped at a fixed rate (a shaped
// corporate link, where one connection is the bottleneck) and once without a cap,
// downloaded and verified by ConcurrentDownloads one at a time (jobs 1, what a run
// without --jobs does) and four at a time (--jobs=4), and by `curl --parallel
// --parallel-max 4` + `md5sum` (what a user would run instead). Wall time (median)
// and peak memory of each child process; ratios against jobs 1.
//
// Usage: concurrent_download_bench [--files N] [--mib MiB] [--rate MB/s] [--runs N] [--dir DIR]
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/transfer/concurrent_downloads.h"
#include "support/bench_support.h"

namespace fs = std::filesystem;
using namespace velmor;
using namespace velmor::bench;

namespace {

// Child mode: downloads the listed files (URL, path, MD5 triples) `jobs` at a time.
int download_all(int jobs, char** args, int count) {
  std::vector<ConcurrentFile> files;
  for (int i = 0; i + 2 < count; i += 3)
    files.push_back(ConcurrentFile{File(args[i], args[i + 1], std::string(args[i + 2]), 0, false), "p", "p",
                                   static_cast<int>(files.size()) + 1});
  CurlTransfer settings;
  ConcurrentListener quiet;
  ConcurrentDownloads downloads(settings, jobs, quiet);
  return downloads.run(files) ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3 && std::string(argv[1]) == "--child") return download_all(std::atoi(argv[2]), argv + 3, argc - 3);

  int count = 16;
  std::size_t mib = 16;
  double rate_mb = 10;
  int runs = 3;
  fs::path base = "/tmp";
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string opt = argv[i];
    if (opt == "--files") count = std::atoi(argv[i + 1]);
    else if (opt == "--mib") mib = std::stoul(argv[i + 1]);
    else if (opt == "--rate") rate_mb = std::stod(argv[i + 1]);
    else if (opt == "--runs") runs = std::atoi(argv[i + 1]);
    else if (opt == "--dir") base = argv[i + 1];
    else {
      std::fprintf(stderr, "usage: concurrent_download_bench [--files N] [--mib MiB] [--rate MB/s] [--runs N] [--dir DIR]\n");
      return 2;
    }
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  const fs::path dir = make_bench_dir(base, "velmor-concurrent-bench");
  std::vector<std::string> names, sums;
  for (int i = 0; i < count; ++i) {
    names.push_back("f" + std::to_string(i) + ".bin");
    sums.push_back(make_served_file(dir / "www" / names.back(), mib, static_cast<std::uint64_t>(i)));
  }
  int failures = 0;
  std::printf("%d files of %zu MiB; capped runs at %.0f MB/s a connection\n", count, mib, rate_mb);
  std::printf("%-9s %-34s %9s %8s\n", "server", "variant", "median s", "peak MB");
  for (const bool capped : {true, false}) {
    try {
      Nginx nginx(dir / (capped ? "capped" : "free"), dir / "www", free_port(),
                  capped ? static_cast<std::size_t>(rate_mb * 1e6) : 0);
      auto job_args = [&](int jobs) {
        std::vector<std::string> argv = {self, "--child", std::to_string(jobs)};
        for (int i = 0; i < count; ++i) {
          argv.push_back(nginx.url(names[i]));
          argv.push_back((dir / "out" / names[i]).string());
          argv.push_back(sums[i]);
        }
        return argv;
      };
      std::map<std::string, std::vector<double>> times;
      std::map<std::string, long> peak;
      auto measure = [&](const std::string& variant, const std::vector<std::string>& argv, bool with_md5sum) {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        ::sync();
        Run r = run(argv);
        if (with_md5sum) {
          std::vector<std::string> sum = {"md5sum"};
          for (const auto& name : names) sum.push_back((dir / "out" / name).string());
          const Run s = run(sum);
          r.seconds += s.seconds;
          r.ok = r.ok && s.ok;
        }
        times[variant].push_back(r.seconds);
        peak[variant] = std::max(peak[variant], r.max_rss_kb);
        if (!r.ok) ++failures;
      };
      std::vector<std::string> curl = {"curl", "-s", "--no-progress-meter", "--parallel", "--parallel-max", "4"};
      for (const auto& name : names) {
        curl.push_back("-o");
        curl.push_back((dir / "out" / name).string());
        curl.push_back(nginx.url(name));
      }
      for (int i = 0; i < runs; ++i) {
        measure("jobs 1", job_args(1), false);
        measure("jobs 4", job_args(4), false);
        measure("curl --parallel-max 4 + md5sum", curl, true);
      }
      const char* server = capped ? "capped" : "uncapped";
      for (const char* v : {"jobs 1", "jobs 4", "curl --parallel-max 4 + md5sum"})
        std::printf("%-9s %-34s %9.2f %8.1f\n", server, v, median(times[v]), static_cast<double>(peak[v]) / 1024.0);
      std::printf("%-9s ratios: jobs4/jobs1 %.2f  jobs4/(curl parallel + md5sum) %.2f\n", server,
                  median(times["jobs 4"]) / median(times["jobs 1"]),
                  median(times["jobs 4"]) / median(times["curl --parallel-max 4 + md5sum"]));
      std::fflush(stdout);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s\n", e.what());
      ++failures;
    }
  }
  return finish_bench(dir, failures);
}
