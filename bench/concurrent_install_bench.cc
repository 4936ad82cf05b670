// A whole network installation with several downloads at once: the sample release
// with four products (Lumetra, Sylvar, Travik Subscription Edition, Lumetra
// Programmer), each given `--files` data files of `--mib` MiB, and every product
// installer a stand-in that runs `--seconds` seconds (Lumetra has two: the product
// and its help). A local nginx serves the release, once capping each connection at
// `--rate` MB/s (a shaped corporate link, where one connection is the bottleneck) and
// once without a cap. `velmor_installer_cmd --net` installs the four products into a
// fresh target from a fresh download directory, without `--jobs` (every file one
// after the other, then the installers) and with `--jobs=4` (installers run while the
// rest downloads). Wall time (median and range of `--runs` runs) and the peak memory
// of the installer process (its rusage, the product installers it waited for included).
// Goals: capped, jobs 4 at most 0.5x jobs 1; uncapped, at most 1.05x; peak memory
// under 50 MB for both.
//
// Usage: concurrent_install_bench [--files N] [--mib MiB] [--seconds S] [--rate MB/s]
//                                 [--runs N] [--dir DIR]
// Defaults: 4 files of 64 MiB a product, 3 s installers, 40 MB/s, 3 runs, /tmp.
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/bench_support.h"

namespace fs = std::filesystem;
using namespace velmor::bench;

namespace {

const char* const kProducts[] = {"lumetra", "sylvar", "travik_vse", "programmer"};

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Adds `count` generated data files of `mib` MiB to the first package of `product`
// in the server's catalogue text, and writes them below `linux_dir`/<product>.
void add_data_files(std::string& catalogue, const fs::path& linux_dir, const std::string& product, int count,
                    std::size_t mib) {
  std::string extra;
  for (int k = 0; k < count; ++k) {
    const std::string name = product + "-data-" + std::to_string(k) + ".bin";
    fs::create_directories(linux_dir / product);
    const std::string md5 =
        make_served_file(linux_dir / product / name, mib, std::hash<std::string>{}(product) + static_cast<unsigned>(k));
    extra += "      <file>\n        <path>" + product + "</path>\n        <filename>" + name +
             "</filename>\n        <format>data</format>\n        <size>" + std::to_string(mib << 20) +
             "</size>\n        <install_size>0</install_size>\n        <md5sum>" + md5 + "</md5sum>\n      </file>\n";
  }
  const std::size_t start = catalogue.find("<product key=\"" + product + "\"");
  if (start == std::string::npos) throw std::runtime_error("the sample catalogue has no product " + product);
  catalogue.insert(catalogue.find("</package>", start), extra);
}

}  // namespace

int main(int argc, char** argv) {
  int files = 4;
  std::size_t mib = 64;
  double seconds = 3;
  double rate_mb = 40;
  int runs = 3;
  fs::path base = "/tmp";
  for (int i = 1; i < argc; i += 2) {
    const std::string opt = argv[i];
    const bool has_value = i + 1 < argc;
    if (has_value && opt == "--files") files = std::atoi(argv[i + 1]);
    else if (has_value && opt == "--mib") mib = std::stoul(argv[i + 1]);
    else if (has_value && opt == "--seconds") seconds = std::stod(argv[i + 1]);
    else if (has_value && opt == "--rate") rate_mb = std::stod(argv[i + 1]);
    else if (has_value && opt == "--runs") runs = std::atoi(argv[i + 1]);
    else if (has_value && opt == "--dir") base = argv[i + 1];
    else {
      std::fprintf(stderr,
                   "usage: concurrent_install_bench [--files N] [--mib MiB] [--seconds S] [--rate MB/s] [--runs N] "
                   "[--dir DIR]\n");
      return 2;
    }
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path dir = make_bench_dir(base, "velmor-concurrent-install-bench");
  int failures = 0;
  try {
    const int port = free_port();
    const fs::path release = dir / "release";
    if (!run({"python3", VELMOR_SOURCE_DIR "/sample/build_sample_release.py", release.string(), "--base-url",
              "http://127.0.0.1:" + std::to_string(port)})
             .ok)
      throw std::runtime_error("cannot build the sample release");
    for (const char* program : {"velmor_installer_cmd", "lumetra_dl"})
      fs::copy_file(bin / program, release / "installer" / program);
    const fs::path htdocs = release / "htdocs";
    const fs::path catalogue = htdocs / "tavrel/12.1/177/catalogue";
    std::string text = read_text(catalogue);
    for (const char* product : kProducts) add_data_files(text, htdocs / "tavrel/12.1/177/linux", product, files, mib);
    std::ofstream(catalogue, std::ios::binary | std::ios::trunc) << text;
    make_servable(dir);
    // The stand-in product installers read their length from the environment the
    // installer passes on.
    ::setenv("VELMOR_SAMPLE_SECONDS", std::to_string(seconds).c_str(), 1);

    std::vector<std::string> install = {(release / "installer/velmor_installer_cmd").string(), "--net",
                                        "--exclude_lumetra_64bit", "--target=" + (dir / "target").string(),
                                        "--temp=" + (dir / "downloads").string()};
    for (const char* product : kProducts) install.push_back(std::string("--install=") + product);

    std::printf("4 products, %d files of %zu MiB each (%zu MiB in all), product installers of %.1f s; "
                "capped runs at %.0f MB/s a connection; %d runs\n",
                files, mib, 4 * files * mib, seconds, rate_mb, runs);
    std::printf("%-9s %-8s %9s %17s %8s\n", "server", "variant", "median s", "range s", "peak MB");
    for (const bool capped : {true, false}) {
      Nginx nginx(dir / (capped ? "capped" : "free"), htdocs, port,
                  capped ? static_cast<std::size_t>(rate_mb * 1e6) : 0);
      std::map<std::string, std::vector<double>> times;
      std::map<std::string, long> peak;
      for (int i = 0; i < runs; ++i) {
        for (const char* variant : {"jobs 1", "jobs 4"}) {
          fs::remove_all(dir / "target");
          fs::remove_all(dir / "downloads");
          fs::create_directories(dir / "downloads");
          ::sync();
          std::vector<std::string> argv = install;
          if (std::string(variant) == "jobs 4") argv.push_back("--jobs=4");
          const Run r = run(argv);
          if (!r.ok) ++failures;
          times[variant].push_back(r.seconds);
          peak[variant] = std::max(peak[variant], r.max_rss_kb);
        }
      }
      const char* server = capped ? "capped" : "uncapped";
      for (const char* variant : {"jobs 1", "jobs 4"}) {
        const auto [low, high] = std::minmax_element(times[variant].begin(), times[variant].end());
        std::printf("%-9s %-8s %9.2f %8.2f-%-8.2f %8.1f\n", server, variant, median(times[variant]), *low, *high,
                    static_cast<double>(peak[variant]) / 1024.0);
      }
      std::printf("%-9s ratio jobs4/jobs1 %.2f (goal at most %.2f)\n", server,
                  median(times["jobs 4"]) / median(times["jobs 1"]), capped ? 0.5 : 1.05);
      std::fflush(stdout);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    ++failures;
  }
  return finish_bench(dir, failures);
}
