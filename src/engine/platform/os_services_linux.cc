// The services of the Linux machine this program runs on. Windows-only services
// (registry, shell folders, shortcuts, restart) answer that there is nothing.

#include <dirent.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>

#include "engine/platform/linux_system_facts.h"
#include "engine/platform/native_platform.h"
#include "engine/platform/os_services.h"

// POSIX leaves this declaration to the program; it is handed to posix_spawnp so that a child
// inherits the environment.
extern char** environ;

namespace velmor::platform {
namespace {

// Streams to the end of the file instead of asking for its size first, because files under /proc
// report a size of 0. An empty file gives an empty string; none means that it could not be opened.
std::optional<std::string> read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// One entry of /proc, or none when the process ended while it was read.
std::optional<RunningProgram> read_process(int pid) {
  const std::string dir = "/proc/" + std::to_string(pid);
  RunningProgram program;
  program.pid = pid;

  const auto cmdline = read_text_file(dir + "/cmdline");
  if (!cmdline) return std::nullopt;
  // A view into `cmdline`, which must outlive it. The kernel ends each argument with a NUL, so the
  // trailing ones go first and the rest become spaces: "sh\0-c\0ls\0" turns into "sh -c ls".
  // Kernel threads have an empty command line.
  std::string_view args = *cmdline;
  while (!args.empty() && args.back() == '\0') args.remove_suffix(1);
  for (char c : args) program.command_line += c == '\0' ? ' ' : c;

  char target[4096];
  // readlink adds no terminating NUL, so the name is taken by its returned length.
  const ssize_t length = readlink((dir + "/exe").c_str(), target, sizeof target - 1);
  if (length > 0) {
    std::string_view exe(target, static_cast<std::size_t>(length));
    // The kernel appends this 10-character mark when the executable was removed or replaced while
    // running; without the cut, "/usr/bin/foo (deleted)" would be named "foo (deleted)".
    if (exe.ends_with(" (deleted)")) exe.remove_suffix(10);
    program.name = base_name(exe);
  } else {
    // Kernel threads and processes of which we may not see the executable.
    const auto comm = read_text_file(dir + "/comm");
    if (!comm) return std::nullopt;
    // The kernel ends comm with a newline, which is not part of the name.
    program.name = comm->substr(0, comm->find('\n'));
  }
  return program;
}

// Keeps no state: each call asks the system anew.
class LinuxOsServices : public OsServices {
 public:
  std::string platform_word() const override { return get_platform(); }

  bool is_64bit() const override { return velmor::is_64bit(); }

  std::optional<std::string> registry_value(RegistryView, const std::string&,
                                            const std::string&) const override {
    return std::nullopt;
  }
  std::vector<std::string> registry_subkeys(RegistryView, const std::string&) const override {
    return {};
  }

  std::optional<std::string> special_folder(const std::string&) const override {
    return std::nullopt;
  }

  bool create_shortcut(const std::string&, const std::string&, const std::string&,
                       const std::string&) override {
    return false;
  }

  // A snapshot that may already be out of date: processes can start or end during the scan, and
  // those that vanish before they are read are left out.
  std::vector<RunningProgram> running_programs() const override {
    std::vector<RunningProgram> programs;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return programs;
    while (const dirent* entry = readdir(proc)) {
      char* end = nullptr;
      const long pid = std::strtol(entry->d_name, &end, 10);
      // Only names that are a positive number throughout are processes: "1234" passes, "self" has
      // no digits to convert, and a name such as "12ab" stops before its end.
      if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
      if (auto program = read_process(static_cast<int>(pid))) programs.push_back(*program);
    }
    closedir(proc);
    return programs;
  }

  // 0 stands for a failed query as well as for a full disk.
  std::uint64_t free_disk_space(const std::string& existing_path) const override {
    struct statvfs stats {};
    if (statvfs(existing_path.c_str(), &stats) != 0) return 0;
    // f_bavail leaves out the blocks reserved for root and counts in units of f_frsize: 1000
    // blocks of 4096 bytes give 4096000. The cast comes before the product so that it is computed
    // in 64 bits.
    return static_cast<std::uint64_t>(stats.f_bavail) * stats.f_frsize;
  }

  SystemDescription system_description() const override {
    SystemDescription description;
    description.platform_word = "linux";
    auto os_release = read_text_file("/etc/os-release");
    // The os-release standard names this as the fallback location. With neither file, the
    // distribution fields keep their defaults.
    if (!os_release) os_release = read_text_file("/usr/lib/os-release");
    if (os_release) {
      DistributionFacts facts = describe_distribution(parse_os_release(*os_release), read_text_file);
      description.distribution = std::move(facts.distribution);
      description.platform_info = std::move(facts.platform_info);
      description.base_distribution = std::move(facts.base_distribution);
    }
    description.libc = std::string("glibc ") + gnu_get_libc_version();
    struct utsname names {};
    // Stays empty when uname fails; the processor is then worked out from cpuinfo alone.
    std::string machine;
    if (uname(&names) == 0) {
      description.kernel_release = names.release;
      machine = names.machine;
    }
    description.processor =
        processor_from_cpuinfo(read_text_file("/proc/cpuinfo").value_or(""), machine);
    return description;
  }

  // The installer never restarts a Linux machine.
  std::optional<std::string> restart(const RestartRequest&) override {
    return std::string("The installer does not restart Linux machines; restart the computer yourself.");
  }

  // The actions and attributes are carried out in the child before the program starts, so the
  // installer's own streams and directory stay untouched. True means that the program was started,
  // not that it succeeded.
  bool start_hidden_detached(const std::vector<std::string>& argv,
                             const std::string& working_dir) override {
    if (argv.empty()) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Runs in the child, so a relative program path containing a slash is looked up from
    // `working_dir`.
    if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the child outlives the installer and its terminal.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

    std::vector<char*> args;
    // The pointers borrow the strings of `argv`, which outlive the spawn call; the cast only
    // satisfies its signature. The null added below marks the end of the list.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    // The error comes back as the return value, not in errno, so both clean-up calls can run
    // before it is tested.
    const int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;

    // The child is not waited for by the caller; collect its exit status when it
    // ends so that it does not stay behind as a zombie while the installer runs.
    try {
      // `pid` is captured by value because the detached thread outlives this call.
      std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }).detach();
    } catch (const std::system_error&) {
      // Without a thread the child is collected when the installer ends; it runs all the same.
    }
    return true;
  }
};

}  // namespace

// Defined on the ProcessTable interface itself, once per platform; here it starts nothing and
// reports the reason in `error`.
CapturedRun ProcessTable::run_command_line(const std::string&) {
  CapturedRun run;
  run.error = "command lines are started as programs only on Windows";
  return run;
}

std::unique_ptr<OsServices> make_native_os_services() { return std::make_unique<LinuxOsServices>(); }

}  // namespace velmor::platform
