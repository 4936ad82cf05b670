// Command-line installation benchmark, against what a user would do by hand:
//
// 1. Local: `velmor_installer_cmd --all --source=...` of the sample suite into a
//    fresh directory, against running the same product installers directly, in
//    the same order, with the same arguments (the ">> Calling:" lines of the
//    installer's own log). Goal: at most 1.05 times as long, plus a fixed start-up.
// 2. Network: `velmor_installer_cmd --install=lumetra --net --download_only` of a
//    large sample (the Lumetra package with generated random data files, `--mib`
//    MiB in all, served by a local nginx), against one `curl` fetching the same
//    files (and `curl` followed by `md5sum`, which checks what the installer
//    checks). Goal: at most 1.0 times as long as curl + md5sum, also beside other work.
//
// Wall times are medians of `--runs` runs after one unmeasured warm-up round.
// Usage: cli_install_bench [--runs N] [--mib MiB] [--dir DIR] [--busy]
// Defaults: --runs 3 --mib 1024 --dir /tmp. With --busy a second process keeps one
// core busy while everything runs (a machine doing other work). Everything is
// removed at the end.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/install/command_words.h"
#include "engine/transfer/md5_digest.h"
#include "support/bench_support.h"

namespace fs = std::filesystem;
using namespace velmor;
using namespace velmor::bench;

namespace {

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The product installer command lines an installation ran, from its log.
std::vector<std::vector<std::string>> called_commands(const fs::path& log) {
  std::vector<std::vector<std::string>> commands;
  std::istringstream in(read_text(log));
  const std::string prefix = ">> Calling: ";
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(prefix, 0) != 0) continue;
    if (auto words = split_command_words(line.substr(prefix.size()))) commands.push_back(*words);
  }
  return commands;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 3;
  std::size_t mib = 1024;
  fs::path base = "/tmp";
  bool busy = false;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    if (opt == "--busy") {
      busy = true;
    } else if (i + 1 >= argc) {
      std::fprintf(stderr, "usage: cli_install_bench [--runs N] [--mib MiB] [--dir DIR] [--busy]\n");
      return 2;
    } else if (opt == "--runs") {
      runs = std::stoi(argv[++i]);
    } else if (opt == "--mib") {
      mib = std::stoul(argv[++i]);
    } else if (opt == "--dir") {
      base = argv[++i];
    } else {
      std::fprintf(stderr, "usage: cli_install_bench [--runs N] [--mib MiB] [--dir DIR] [--busy]\n");
      return 2;
    }
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  const fs::path dir = make_bench_dir(base, "velmor-cli-bench");
  int failures = 0;
  try {
    const int port = free_port();
    const std::string server = "http://127.0.0.1:" + std::to_string(port);
    const fs::path release = dir / "release";
    if (!run({"python3", VELMOR_SOURCE_DIR "/sample/build_sample_release.py", release.string(), "--base-url", server})
             .ok)
      throw std::runtime_error("cannot build the sample release");
    for (const char* program : {"velmor_installer_cmd", "lumetra_dl"})
      fs::copy_file(bin / program, release / "installer" / program);
    const std::string installer = (release / "installer/velmor_installer_cmd").string();
    const std::string source = (release / "source/linux").string();

    std::optional<BusyProcess> busy_process;
    if (busy) {
      busy_process.emplace();
      std::printf("beside a second process that keeps one core busy\n");
    }

    // ---- Local installation of the whole suite ------------------------------------
    std::vector<double> ours;
    std::vector<double> direct;
    std::vector<std::vector<std::string>> commands;
    for (int i = -1; i < runs; ++i) {
      const fs::path target = dir / "target";
      fs::remove_all(target);
      ::sync();
      const Run r = run({installer, "--all", "--source=" + source, "--target=" + target.string()});
      if (!r.ok) ++failures;
      if (i >= 0) ours.push_back(r.seconds);
      if (commands.empty()) commands = called_commands(target / "velmor_installer_12.1.log");

      fs::remove_all(target);
      fs::create_directories(target);
      ::sync();
      const auto start = std::chrono::steady_clock::now();
      for (const auto& command : commands)
        if (!run(command).ok) ++failures;
      if (i >= 0) direct.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    const double ours_local = median(ours);
    const double direct_local = median(direct);
    std::printf("local install of the sample suite (%zu product installer runs), median of %d:\n", commands.size(),
                runs);
    std::printf("  velmor_installer_cmd --all --source   %8.3f s\n", ours_local);
    std::printf("  product installers run directly      %8.3f s\n", direct_local);
    std::printf("  ratio %.3f, difference %.3f s (start-up, checks, registration, inspector, installer copy, record)\n",
                ours_local / direct_local, ours_local - direct_local);
    std::fflush(stdout);

    // ---- Network download of a large sample ---------------------------------------
    // Data files added to the Lumetra package: the catalogue on the server names
    // them with their real sizes and digests.
    const fs::path htdocs = release / "htdocs";
    const fs::path catalogue = htdocs / "tavrel/12.1/177/catalogue";
    const std::size_t files = std::max<std::size_t>(1, mib / 256);
    std::string extra;
    std::vector<std::string> urls;
    std::vector<std::string> names;
    for (std::size_t k = 0; k < files; ++k) {
      const std::size_t size = k + 1 < files ? mib / files : mib - (files - 1) * (mib / files);
      const std::string name = "LumetraData-" + std::to_string(k) + ".bin";
      const std::string md5 = make_served_file(htdocs / "tavrel/12.1/177/linux/lumetra" / name, size, k);
      extra += "      <file>\n        <path>lumetra</path>\n        <filename>" + name +
               "</filename>\n        <format>data</format>\n        <size>" + std::to_string(size << 20) +
               "</size>\n        <install_size>0</install_size>\n        <md5sum>" + md5 + "</md5sum>\n      </file>\n";
      urls.push_back(server + "/tavrel/12.1/177/linux/lumetra/" + name);
      names.push_back(name);
    }
    std::string text = read_text(catalogue);
    const std::size_t first_package_end = text.find("</package>");
    text.insert(first_package_end, extra);
    write_text(catalogue, text);
    // Every file the installer fetches for "lumetra", for curl too.
    const std::regex file_re("<path>([^<]*)</path>\\s*<filename>([^<]*)</filename>");
    std::vector<std::string> all_urls;
    const std::size_t lumetra_start = text.find("<product key=\"lumetra\"");
    const std::size_t lumetra64_end = text.find("</product>", text.find("<product key=\"lumetra_64bit\""));
    const std::string lumetra_text = text.substr(lumetra_start, lumetra64_end - lumetra_start);
    for (std::sregex_iterator it(lumetra_text.begin(), lumetra_text.end(), file_re), end; it != end; ++it)
      all_urls.push_back(server + "/tavrel/12.1/177/linux/" + (*it)[1].str() + "/" + (*it)[2].str());
    make_servable(dir);
    Nginx nginx(dir / "nginx", htdocs, port);

    std::map<std::string, std::vector<double>> times;
    const fs::path out = dir / "downloads";
    for (int i = -1; i < runs; ++i) {
      auto fresh = [&] {
        fs::remove_all(out);
        fs::create_directories(out);
        ::sync();
      };
      fresh();
      Run r = run({installer, "--install=lumetra", "--net", "--download_only", "--temp=" + out.string()});
      if (!r.ok) ++failures;
      if (i >= 0) {
        times["installer"].push_back(r.seconds);
        times["installer cpu"].push_back(r.cpu_seconds);
      }

      fresh();
      std::vector<std::string> curl = {"curl", "-s", "-f"};
      std::vector<std::string> outputs;
      for (std::size_t k = 0; k < all_urls.size(); ++k) {
        outputs.push_back((out / ("f" + std::to_string(k))).string());
        curl.insert(curl.end(), {"-o", outputs.back(), all_urls[k]});
      }
      r = run(curl);
      if (!r.ok) ++failures;
      std::vector<std::string> md5sum = {"md5sum"};
      md5sum.insert(md5sum.end(), outputs.begin(), outputs.end());
      const Run sum = run(md5sum);
      if (i >= 0) {
        times["curl"].push_back(r.seconds);
        times["curl+md5sum"].push_back(r.seconds + sum.seconds);
        times["curl cpu"].push_back(r.cpu_seconds);
        times["curl+md5sum cpu"].push_back(r.cpu_seconds + sum.cpu_seconds);
      }
    }
    const double net_ours = median(times["installer"]);
    const double net_curl = median(times["curl"]);
    const double net_curl_md5 = median(times["curl+md5sum"]);
    std::printf("network download of lumetra with %zu MiB of data files (%zu files), median of %d:\n", mib,
                all_urls.size(), runs);
    std::printf("  velmor_installer_cmd --net --download_only  %8.3f s (%.0f MB/s)\n", net_ours,
                static_cast<double>(mib) * 1.048576 / net_ours);
    std::printf("  curl (one process, same files)             %8.3f s\n", net_curl);
    std::printf("  curl + md5sum                              %8.3f s\n", net_curl_md5);
    std::printf("  ratios: installer/curl %.3f  installer/(curl+md5sum) %.3f\n", net_ours / net_curl,
                net_ours / net_curl_md5);
    // On a machine shared with other work, the digest thread cannot overlap the
    // transfer unless a core is free: the processor time shows the work each does.
    std::printf("  processor time (user+system): installer %.3f s, curl %.3f s, curl + md5sum %.3f s\n",
                median(times["installer cpu"]), median(times["curl cpu"]), median(times["curl+md5sum cpu"]));
    for (const char* name : {"installer", "curl", "curl+md5sum"}) {
      const auto [low, high] = std::minmax_element(times[name].begin(), times[name].end());
      std::printf("  range of %-12s %.3f-%.3f s\n", name, *low, *high);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    ++failures;
  }
  return finish_bench(dir, failures);
}
