// Inspector listing and archive of a tree of many small files, against what a user
// would do by hand: "find -printf" writing the same listing, then "zip -r" of the
// folder holding it. Wall time (shortest of several runs) and peak memory, for trees
// of 10,000 and 100,000 files, to show that ours takes at most about as long and that
// its memory does not grow with the number of files.
//
// Usage: build/bin/inspector_bench [directory for the trees, default /tmp] [runs, default 3]
// Each measurement runs in a fresh launcher process whose child's peak resident
// memory comes from wait4.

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
#include "engine/inspect/diagnostics_archive.h"
#include "engine/inspect/directory_listing.h"
#include "engine/platform/run_capture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Measure {
  double seconds = 0;
  long max_rss_kb = 0;
};

// --launch OUTFILE CWD argv...: runs argv in CWD with its standard output in OUTFILE
// and prints its wall time and peak memory.
int launch(const std::string& out_file, const std::string& cwd, const std::vector<std::string>& argv) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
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

std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

Measure run_child(const std::string& out_file, const std::string& cwd, const std::vector<std::string>& argv) {
  std::vector<std::string> launcher = {self_path(), "--launch", out_file, cwd};
  launcher.insert(launcher.end(), argv.begin(), argv.end());
  const auto run = velmor::platform::run_and_capture(launcher);
  Measure m;
  if (!run.succeeded() || std::sscanf(run.out.c_str(), "%lf %ld", &m.seconds, &m.max_rss_kb) != 2) {
    std::fprintf(stderr, "%s failed\n", argv[0].c_str());
    std::exit(1);
  }
  return m;
}

// Ours: the inspector's listing of the tree, then its archive of the result folder.
int child_inspect(const std::string& root, const std::string& work) {
  const std::string folder = work + "/inspector_files";
  auto quiet = [](const std::string&) {};
  if (!velmor::list_directory(root, folder + "/installed_listing.txt", quiet)) return 1;
  return velmor::compress_logfile(work + "/velmor_inspector.log.zip", folder, quiet) ? 0 : 1;
}

void make_tree(const std::string& root, int files) {
  const int per_dir = 1000;
  const std::string content(100, 'x');
  for (int i = 0; i < files; ++i) {
    const std::string dir = root + "/d" + std::to_string(i / per_dir);
    if (i % per_dir == 0) fs::create_directories(dir);
    FILE* f = std::fopen((dir + "/file" + std::to_string(i) + ".dat").c_str(), "wb");
    if (f == nullptr || std::fwrite(content.data(), 1, content.size(), f) != content.size()) std::exit(1);
    std::fclose(f);
  }
}

void fresh_work(const std::string& work) {
  velmor::remove(work);
  fs::create_directories(work + "/inspector_files");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 4 && std::strcmp(argv[1], "--launch") == 0)
    return launch(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
  if (argc == 4 && std::strcmp(argv[1], "--child-inspect") == 0) return child_inspect(argv[2], argv[3]);

  const std::string base = argc > 1 ? argv[1] : "/tmp";
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  std::string pattern = base + "/velmor-inspector-bench-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::string dir = pattern;
  const std::string self = self_path();

  std::printf("%8s | %9s %9s %9s %7s | %9s %9s %9s %7s\n", "files", "ours ms", "find+zip", "(find)",
              "ratio", "ours KiB", "find KiB", "zip KiB", "");
  long ours_rss[2] = {0, 0};
  int row = 0;
  for (int files : {10000, 100000}) {
    const std::string root = dir + "/tree" + std::to_string(files);
    make_tree(root, files);
    const std::string work = dir + "/work";
    Measure ours{1e9, 0}, find{1e9, 0}, zip{1e9, 0};
    double theirs = 1e9;
    for (int i = 0; i < runs; ++i) {
      fresh_work(work);
      const Measure o = run_child("/dev/null", work, {self, "--child-inspect", root, work});
      ours.seconds = std::min(ours.seconds, o.seconds);
      ours.max_rss_kb = std::max(ours.max_rss_kb, o.max_rss_kb);

      fresh_work(work);
      const Measure f = run_child(work + "/inspector_files/installed_listing.txt", work,
                                  {"find", root, "-type", "f", "-printf", "%m\\t%sb\\t%t\\t/%P\\n"});
      const Measure z = run_child("/dev/null", work, {"zip", "-q", "-r", "velmor_inspector.log.zip", "inspector_files"});
      theirs = std::min(theirs, f.seconds + z.seconds);
      find.seconds = std::min(find.seconds, f.seconds);
      find.max_rss_kb = std::max(find.max_rss_kb, f.max_rss_kb);
      zip.max_rss_kb = std::max(zip.max_rss_kb, z.max_rss_kb);
    }
    std::printf("%8d | %9.1f %9.1f %9.1f %7.2f | %9ld %9ld %9ld\n", files, ours.seconds * 1e3, theirs * 1e3,
                find.seconds * 1e3, ours.seconds / theirs, ours.max_rss_kb, find.max_rss_kb, zip.max_rss_kb);
    ours_rss[row++] = ours.max_rss_kb;
  }
  std::printf("\npeak memory of ours, 100,000 files / 10,000 files: %.2f\n",
              static_cast<double>(ours_rss[1]) / static_cast<double>(ours_rss[0]));
  velmor::remove(dir);
  return 0;
}
