// Download-and-verify benchmark: a file served by a local nginx, fetched and
// MD5-checked by the installer's CurlDownloader and by lumetra_dl, against `curl -o` followed
// by `md5sum` (what a user would run instead) and against `curl -o` alone, beside the
// digest alone (`openssl dgst -md5` of the file already downloaded), the floor of any
// download that verifies its bytes.
// Wall time is the median of the runs; peak memory is each child's maximum
// resident set size. Every variant runs as a child process, so figures do not
// mix with the benchmark's own memory.
//
// Usage: download_bench [--sizes MiB,MiB,...] [--runs N] [--dir DIR] [--busy]
// Defaults: --sizes 256,1024 --runs 3 --dir /tmp. With --busy a second process
// keeps one core busy while every variant runs (a machine doing other work). The
// served and downloaded files are removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/transfer/curl_downloader.h"
#include "engine/transfer/download_logger.h"
#include "engine/transfer/md5_digest.h"
#include "support/bench_support.h"

namespace fs = std::filesystem;
using namespace velmor;
using namespace velmor::bench;

namespace {

// Child mode: the installer's downloader fetches the file and verifies its digest,
// as a command-line installation does (without the console meter).
int download_and_verify(const std::string& url, const std::string& file, const std::string& md5) {
  try {
    Options options;
    CurlDownloader downloader(options);
    Logger quiet;
    return downloader.download_url_to_file(url, file, quiet, md5) ? 0 : 3;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 5;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--child") return download_and_verify(argv[2], argv[3], argv[4]);

  std::vector<std::size_t> sizes = {256, 1024};
  int runs = 3;
  fs::path base = "/tmp";
  bool busy = false;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--busy") {
      busy = true;
    } else if (i + 1 >= argc) {
      std::fprintf(stderr, "usage: download_bench [--sizes MiB,...] [--runs N] [--dir DIR] [--busy]\n");
      return 2;
    } else if (opt == "--sizes") {
      sizes.clear();
      for (char* p = std::strtok(argv[++i], ","); p; p = std::strtok(nullptr, ",")) sizes.push_back(std::stoul(p));
    } else if (opt == "--runs") {
      runs = std::stoi(argv[++i]);
    } else if (opt == "--dir") {
      base = argv[++i];
    } else {
      std::fprintf(stderr, "usage: download_bench [--sizes MiB,...] [--runs N] [--dir DIR] [--busy]\n");
      return 2;
    }
  }
  const std::string self = fs::canonical("/proc/self/exe").string();
  const std::string tool = (fs::path(self).parent_path() / "lumetra_dl").string();

  const fs::path dir = make_bench_dir(base, "velmor-bench");
  fs::create_directories(dir / "out");
  int failures = 0;
  try {
    Nginx nginx(dir, dir / "www");
    std::optional<BusyProcess> busy_process;
    if (busy) {
      busy_process.emplace();
      std::printf("beside a second process that keeps one core busy\n");
    }
    std::printf("%-8s %-28s %9s %9s %8s %8s\n", "size", "variant", "median s", "MB/s", "cpu s", "peak MB");
    for (std::size_t mib : sizes) {
      const std::string name = "file" + std::to_string(mib) + ".bin";
      const std::string md5 = make_served_file(dir / "www" / name, mib);
      const std::string url = nginx.url(name);
      const std::string out = (dir / "out" / name).string();
      // Warm the page cache for the source file.
      run({"curl", "-s", "-o", "/dev/null", url});

      std::map<std::string, std::vector<double>> times;
      std::map<std::string, long> peak;
      std::map<std::string, std::vector<double>> cpu;
      auto record = [&](const std::string& variant, const Run& r) {
        times[variant].push_back(r.seconds);
        cpu[variant].push_back(r.cpu_seconds);
        peak[variant] = std::max(peak[variant], r.max_rss_kb);
        if (!r.ok) ++failures;
      };
      // Each variant on a fresh output directory after a sync, so that one run's
      // dirty pages do not slow the next. The order is shuffled from run to run:
      // how fast the kernel takes a large write depends on what ran just before
      // (a run after `curl -o` + `md5sum` is measurably slower), so no variant may
      // always follow the same one. One round
      // before the measured ones warms everything up and is not counted.
      auto fresh = [&] {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        ::sync();
      };
      const std::vector<std::function<void(bool)>> variants = {
          [&](bool counted) {
            fresh();
            Run r = run({"curl", "-s", "-o", out, url});
            if (counted) record("curl -o", r);
          },
          [&](bool counted) {
            fresh();
            Run fetch = run({"curl", "-s", "-o", out, url});
            Run sum = run({"md5sum", out});
            Run both{fetch.seconds + sum.seconds, fetch.cpu_seconds + sum.cpu_seconds,
                     std::max(fetch.max_rss_kb, sum.max_rss_kb), fetch.ok && sum.ok};
            if (counted) record("curl -o + md5sum", both);
            // The digest alone, by the libcrypto the downloaders use, of the file in
            // the page cache: no download that verifies its bytes can end sooner.
            Run digest = run({"openssl", "dgst", "-md5", out});
            if (counted) record("MD5 alone (openssl)", digest);
          },
          [&](bool counted) {
            fresh();
            Run r = run({self, "--child", url, out, md5});
            if (counted) record("CurlDownloader", r);
          },
          [&](bool counted) {
            fresh();
            Run r = run({tool, "--download", url, "--destination", (dir / "out").string(), "--md5sum", md5});
            if (counted) record("lumetra_dl --download", r);
          },
      };
      std::mt19937 shuffler(12345);
      for (int i = -1; i < runs; ++i) {
        std::vector<std::size_t> order(variants.size());
        for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::shuffle(order.begin(), order.end(), shuffler);
        for (std::size_t k : order) variants[k](i >= 0);
      }
      for (const char* v : {"curl -o", "curl -o + md5sum", "MD5 alone (openssl)", "CurlDownloader", "lumetra_dl --download"}) {
        double m = median(times[v]);
        std::printf("%-8s %-28s %9.3f %9.0f %8.2f %8.1f\n", (std::to_string(mib) + "M").c_str(), v, m,
                    static_cast<double>(mib) * 1.048576 / m, median(cpu[v]), static_cast<double>(peak[v]) / 1024.0);
      }
      double curl_o = median(times["curl -o"]);
      double curl_md5 = median(times["curl -o + md5sum"]);
      double ours = median(times["CurlDownloader"]);
      double dl = median(times["lumetra_dl --download"]);
      double digest = median(times["MD5 alone (openssl)"]);
      std::printf("%-8s ratios: CurlDownloader/(curl+md5sum) %.2f  CurlDownloader/curl %.2f  lumetra_dl/(curl+md5sum) %.2f  "
                  "lumetra_dl/curl %.2f  floor MD5 alone/curl %.2f\n",
                  (std::to_string(mib) + "M").c_str(), ours / curl_md5, ours / curl_o, dl / curl_md5, dl / curl_o,
                  digest / curl_o);
      std::fflush(stdout);
      fs::remove(dir / "www" / name);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    ++failures;
  }
  return finish_bench(dir, failures);
}
