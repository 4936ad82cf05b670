// Removal of a product by its installed-files list: the uninstaller against
// "xargs rm -f < list" followed by "find DIR -mindepth 1 -depth -type d -empty
// -delete", on lists of 10,000 and 100,000 entries, in the same run.
//
// Then one list line naming a path of K components below the product directory
// that is not there (a damaged or hostile list), for K of 5,000, 40,000 and
// 600,000: the uninstaller's time against the same rm + find, and its growth with
// K (linear: equal to the growth of K).
//
// Usage: build/bin/uninstall_bench [--sizes N,N,...] [--depths K,K,...] [--runs R] [--dir DIR]
// The tree is built afresh before every measurement (not timed): files spread
// over directories of 100 files, three levels deep, plus an existing-files list of
// a tenth of that size naming other files that must stay. Times are the shortest
// wall-clock times of R runs with the page cache warm. Printed: each time, ours /
// theirs at each size, and the growth of our time from the smallest to the largest
// size against the growth of the list (linear: equal).

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/options.h"
#include "engine/platform/remove_tree.h"
#include "engine/log/console_logger.h"
#include "engine/uninstall/uninstaller.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string file_of(std::size_t i) {
  return "lumetra/d" + std::to_string(i / 10000) + "/e" + std::to_string(i / 100 % 100) + "/f" +
         std::to_string(i) + ".dat";
}

// An installation of `count` listed files below `target`; returns the list's path.
std::string build_tree(const fs::path& target, std::size_t count) {
  velmor::remove(target.string());
  fs::create_directories(target / "lumetra/linux");
  std::ofstream listed(target / "lumetra/.lumetra_install_files.txt");
  std::ofstream kept(target / "lumetra/.lumetra_existing_files.txt");
  std::string last_dir;
  for (std::size_t i = 0; i < count; ++i) {
    const fs::path file = target / file_of(i);
    if (file.parent_path().string() != last_dir) {
      fs::create_directories(file.parent_path());
      last_dir = file.parent_path().string();
    }
    std::ofstream(file) << 'x';
    listed << file.string() << '\n';
    if (i % 10 == 0) {
      const fs::path old = file.parent_path() / ("kept" + std::to_string(i));
      std::ofstream(old) << 'k';
      kept << old.string() << '\n';
    }
  }
  std::ofstream(target / "lumetra/linux/instanceguid.txt") << "{guid}\n";
  listed << (target / "lumetra/linux/instanceguid.txt").string() << '\n';
  return (target / "lumetra/.lumetra_install_files.txt").string();
}

enum class Errors { shown, hidden };

bool run(const std::vector<std::string>& argv, const std::string& stdin_path = "/dev/null",
         Errors errors = Errors::shown) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, stdin_path.c_str(), O_RDONLY, 0);
  if (errors == Errors::hidden) posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double ours(const fs::path& target, std::size_t count) {
  build_tree(target, count);
  velmor::Options options;
  options.platform = "linux";
  options.version = "12.1";
  options.build = "177";
  std::ostringstream sink;
  velmor::ConsoleLogger logger(false, sink);
  const auto begin = Clock::now();
  velmor::Uninstaller uninstaller(options, "lumetra", "12.1", target.string(), logger, nullptr,
                                  velmor::FrontEnd::command_line);
  const auto [ok, text] = uninstaller.uninstall();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (!ok) {
    std::fprintf(stderr, "uninstall failed: %s\n%s", text.c_str(), sink.str().c_str());
    std::exit(1);
  }
  return seconds;
}

// An installation whose list names one file and a path `depth` components deep
// below the product directory that is not there.
void build_deep(const fs::path& target, std::size_t depth) {
  velmor::remove(target.string());
  fs::create_directories(target / "lumetra/linux");
  std::ofstream(target / "lumetra/file.dat") << 'x';
  std::ofstream(target / "lumetra/linux/instanceguid.txt") << "{guid}\n";
  std::ofstream listed(target / "lumetra/.lumetra_install_files.txt");
  listed << (target / "lumetra/file.dat").string() << '\n' << (target / "lumetra").string();
  for (std::size_t i = 0; i < depth; ++i) listed << "/d";
  listed << "/last.dat\n" << (target / "lumetra/linux/instanceguid.txt").string() << '\n';
}

double ours_deep(const fs::path& target, std::size_t depth) {
  build_deep(target, depth);
  velmor::Options options;
  options.platform = "linux";
  std::ostringstream sink;
  velmor::ConsoleLogger logger(false, sink);
  const auto begin = Clock::now();
  velmor::Uninstaller uninstaller(options, "lumetra", "12.1", target.string(), logger, nullptr,
                                  velmor::FrontEnd::command_line);
  const auto [ok, text] = uninstaller.uninstall();
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (!ok || fs::exists(target / "lumetra/file.dat")) {
    std::fprintf(stderr, "uninstall failed: %s\n%s", text.c_str(), sink.str().c_str());
    std::exit(1);
  }
  return seconds;
}

double theirs_deep(const fs::path& target, std::size_t depth) {
  build_deep(target, depth);
  const auto begin = Clock::now();
  // rm refuses the name that is too long (its message would repeat the whole
  // name); only the time counts here.
  run({"xargs", "rm", "-f"}, (target / "lumetra/.lumetra_install_files.txt").string(), Errors::hidden);
  run({"find", target.string(), "-mindepth", "1", "-depth", "-type", "d", "-empty", "-delete"});
  return std::chrono::duration<double>(Clock::now() - begin).count();
}

double theirs(const fs::path& target, std::size_t count) {
  // The same list without the existing-files protection, which rm has no notion of.
  const std::string list = build_tree(target, count);
  const auto begin = Clock::now();
  const bool ok = run({"xargs", "rm", "-f"}, list) &&
                  run({"find", target.string(), "-mindepth", "1", "-depth", "-type", "d", "-empty",
                       "-delete"});
  const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
  if (!ok) {
    std::fprintf(stderr, "xargs rm / find failed\n");
    std::exit(1);
  }
  return seconds;
}

std::vector<std::size_t> parse_sizes(const std::string& text) {
  std::vector<std::size_t> sizes;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) sizes.push_back(std::stoul(item));
  return sizes;
}

// How one series of measurements is printed: "<prefix><value> <unit>: ..." per
// value, and "growth A -> B <unit>: <grown> xG, our time xT".
struct Series {
  const char* prefix;
  const char* unit;
  const char* grown;
};

// Times ours and theirs at each value (the shortest of `runs` runs), printing a
// line per value and the growth of our time from the first value to the last.
void measure(const Series& series, const std::vector<std::size_t>& values, int runs, const fs::path& target,
             double (*ours_at)(const fs::path&, std::size_t), double (*theirs_at)(const fs::path&, std::size_t)) {
  std::vector<double> our_times;
  for (const std::size_t value : values) {
    double best_ours = 1e300, best_theirs = 1e300;
    for (int r = 0; r < runs; ++r) {
      best_ours = std::min(best_ours, ours_at(target, value));
      best_theirs = std::min(best_theirs, theirs_at(target, value));
    }
    our_times.push_back(best_ours);
    std::printf("%s%7zu %s: uninstaller %.3f s, xargs rm -f + find -delete %.3f s, ours/theirs %.2f\n",
                series.prefix, value, series.unit, best_ours, best_theirs, best_ours / best_theirs);
  }
  if (values.size() >= 2) {
    std::printf("growth %zu -> %zu %s: %s x%.1f, our time x%.1f\n", values.front(), values.back(), series.unit,
                series.grown, static_cast<double>(values.back()) / static_cast<double>(values.front()),
                our_times.back() / our_times.front());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::size_t> sizes = {10000, 100000};
  std::vector<std::size_t> depths = {5000, 40000, 600000};
  int runs = 3;
  fs::path dir = fs::temp_directory_path();
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--sizes") sizes = parse_sizes(argv[i + 1]);
    else if (flag == "--depths") depths = parse_sizes(argv[i + 1]);
    else if (flag == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
    else if (flag == "--dir") dir = argv[i + 1];
  }
  const fs::path target = dir / ("uninstall_bench_" + std::to_string(getpid()));
  measure({"", "entries", "list"}, sizes, runs, target, ours, theirs);
  measure({"line of ", "components", "line"}, depths, runs, target, ours_deep, theirs_deep);
  velmor::remove(target.string());
  return 0;
}
