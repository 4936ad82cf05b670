/*
 * Starts child processes with posix_spawnp and follows them to their end. A caller starts a child,
 * may poll or wait with child_has_ended, may kill its group, and collects the status last with
 * reap_child. That order matters because the unreaped child keeps its pid, and so its group id,
 * from being reused.
 */
#include "engine/platform/spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/platform/spawn_handles.h"

extern char** environ;

namespace velmor::platform {
namespace {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

SpawnedChild spawn_in_own_group(const SpawnRequest& request) {
  SpawnedChild child;
  if (request.argv.empty() || request.argv[0].empty()) {
    child.error = "No program to run";
    return child;
  }
  // The file is opened here rather than by the spawn actions so that a file that
  // cannot be opened falls back to discarding instead of failing the start.
  int out_fd = -1;
  if (request.output_file) {
    // Opened in this process, so a relative name is resolved against the caller's directory and
    // not working_dir. O_CLOEXEC keeps this descriptor out of the child, which gets the copy made
    // by dup2.
    out_fd = ::open(request.output_file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (out_fd < 0)
      child.output_problem = "Cannot open " + *request.output_file + ": " + std::strerror(errno);
  }
  Fd out(out_fd);
  child.output_kept = out.get() >= 0;

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (out.get() >= 0) {
    posix_spawn_file_actions_adddup2(actions.get(), out.get(), STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  // The actions run in the order they were added, so standard output must already point at its
  // destination when it is copied to standard error.
  posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  if (!request.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(actions.get(), request.working_dir.c_str());

  SpawnAttributes attr;
  reset_child_signals(attr, ProcessGroup::own);

  std::vector<char*> args;
  for (const std::string& arg : request.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  std::vector<char*> env;
  // An environment that is given but empty starts the child with no variables; only an absent one
  // inherits.
  if (request.environment) {
    for (const std::string& entry : *request.environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
  }

  pid_t pid = -1;
  const int rc =
      posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(), request.environment ? env.data() : environ);
  // posix_spawnp returns the error number itself, so the text comes from rc and not from errno.
  if (rc != 0) {
    child.error = "Cannot run " + request.argv[0] + ": " + std::strerror(rc);
    return child;
  }
  child.pid = pid;
  return child;
}

void prepare_child_in_own_group() {
  setpgid(0, 0);
  struct sigaction defaults;
  std::memset(&defaults, 0, sizeof defaults);
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  // Ignored signals stay ignored across exec, hence the explicit reset. The mask is cleared
  // afterwards, so a signal that was pending meets the default action and not an inherited
  // handler.
  for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1, SIGUSR2}) sigaction(sig, &defaults, nullptr);
  sigset_t empty_mask;
  sigemptyset(&empty_mask);
  sigprocmask(SIG_SETMASK, &empty_mask, nullptr);
}

bool child_has_ended(int pid, Block block) {
  for (;;) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    // WNOWAIT leaves the ended child as a zombie for reap_child to collect.
    const int options = WEXITED | WNOWAIT | (block == Block::no ? WNOHANG : 0);
    if (waitid(P_PID, static_cast<id_t>(pid), &info, options) != 0) {
      if (errno == EINTR) continue;
      return true;  // ECHILD: reaped already, or not ours
    }
    return info.si_pid != 0;  // WNOHANG leaves si_pid 0 while the child runs
  }
}

std::optional<int> reap_child(int pid) {
  int status = 0;
  for (;;) {
    if (waitpid(pid, &status, 0) >= 0) break;
    if (errno != EINTR) return std::nullopt;
  }
  // An exit with status 3 gives 3; a death by SIGKILL, signal 9, gives -9.
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return std::nullopt;
}

bool kill_process_group(int pid) {
  // Zero is the pid of a child that did not start, and kill(0) would hit this process's own group.
  if (pid <= 0) return false;
  return ::kill(-pid, SIGKILL) == 0;
}

}  // namespace velmor::platform
