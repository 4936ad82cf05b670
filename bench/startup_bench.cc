// Start-up of the command-line installer: `velmor_installer_cmd --version` against
// `curl --version`, the same whole-process timer for both (spawn to reaped, output
// thrown away). A program that starts slowly is felt in every scripted call on a
// fleet; linking no window system keeps it in curl's range. The windowed program's
// `--version` is measured beside them, for what the window system costs at start.
//
// Usage: build/bin/startup_bench [--rounds R] [--calls N]
// Each round runs every program N times (default 100), interleaved call by call so
// that a change in the machine's load touches all of them alike, and reports the
// mean time of a call; the ratios are given for every round with their range and
// median over the R rounds (default 5).

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/bench_support.h"

namespace {

namespace fs = std::filesystem;

struct Program {
  std::string name;
  std::vector<std::string> argv;
  std::vector<double> round_means;      // wall seconds per call, one entry per round
  std::vector<double> round_cpu_means;  // user + system seconds per call, one entry per round
};

void usage() {
  std::fprintf(stderr, "usage: startup_bench [--rounds R] [--calls N]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  int calls = 100;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) usage();
    if (arg == "--rounds")
      rounds = std::atoi(argv[++i]);
    else if (arg == "--calls")
      calls = std::atoi(argv[++i]);
    else
      usage();
  }
  if (rounds < 1 || calls < 1) usage();

  const fs::path bin = fs::read_symlink("/proc/self/exe").parent_path();
  std::vector<Program> programs = {
      {"velmor_installer_cmd --version", {(bin / "velmor_installer_cmd").string(), "--version"}, {}, {}},
      {"curl --version", {"curl", "--version"}, {}, {}},
  };
  if (fs::exists(bin / "velmor_installer_gui"))
    programs.push_back({"velmor_installer_gui --version", {(bin / "velmor_installer_gui").string(), "--version"}, {}, {}});

  for (Program& program : programs) {
    // One call first: a program that does not start is no figure, and the page
    // cache holds every program before the timing starts.
    if (!velmor::bench::run(program.argv).ok) return 1;
  }
  for (int round = 0; round < rounds; ++round) {
    std::vector<double> total(programs.size(), 0.0);
    std::vector<double> cpu(programs.size(), 0.0);
    for (int call = 0; call < calls; ++call) {
      for (std::size_t p = 0; p < programs.size(); ++p) {
        const velmor::bench::Run run = velmor::bench::run(programs[p].argv);
        if (!run.ok) return 1;
        total[p] += run.seconds;
        cpu[p] += run.cpu_seconds;
      }
    }
    for (std::size_t p = 0; p < programs.size(); ++p) {
      programs[p].round_means.push_back(total[p] / calls);
      programs[p].round_cpu_means.push_back(cpu[p] / calls);
    }
  }

  // Wall time is what a user waits for; on a loaded machine it is mostly waiting for a
  // core, so the processor time the programs used is given beside it.
  using Series = std::vector<double> Program::*;
  for (const auto& [label, series] : {std::pair<const char*, Series>{"wall", &Program::round_means},
                                      std::pair<const char*, Series>{"cpu", &Program::round_cpu_means}}) {
    std::printf("%d rounds of %d calls each; mean %s milliseconds per call:\n", rounds, calls, label);
    for (const Program& program : programs) {
      std::printf("  %-32s", program.name.c_str());
      for (double mean : program.*series) std::printf(" %7.2f", mean * 1e3);
      std::printf("\n");
    }
    const Program& curl = programs[1];
    for (std::size_t p = 0; p < programs.size(); ++p) {
      if (p == 1) continue;
      std::vector<double> ratios;
      for (int round = 0; round < rounds; ++round) ratios.push_back((programs[p].*series)[round] / (curl.*series)[round]);
      const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
      std::printf("  %s / curl --version (%s): %.2fx to %.2fx, median %.2fx\n", programs[p].name.c_str(), label, *low,
                  *high, velmor::bench::median(ratios));
    }
  }
  return 0;
}
