#include "engine/platform/run_attached.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "engine/platform/spawn_handles.h"
#include "engine/platform/stop_signals.h"

extern char** environ;

namespace velmor::platform {

namespace {

// The process group of the running program; 0 when none runs. It is cleared
// before the program is reaped, so a kill never reaches a later process that
// was given the same id.
std::atomic<pid_t> attached_group{0};
// Taken while a program is started and while it is killed, so that a stop
// signal either finds the new program's group or keeps the program from
// starting at all.
std::mutex start_mutex;

}  // namespace

void kill_attached_program() {
  std::lock_guard lock(start_mutex);
  const pid_t group = attached_group.load();
  if (group > 0) ::kill(-group, SIGKILL);
}

AttachedRun run_attached(const std::vector<std::string>& argv) {
  AttachedRun run;
  if (argv.empty() || argv[0].empty()) {
    run.error = "No program to run";
    return run;
  }
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  SpawnAttributes attr;
  reset_child_signals(attr, ProcessGroup::own);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  {
    std::unique_lock lock(start_mutex);
    if (stop_requested()) {
      lock.unlock();
      hold_if_stopping();
    }
    const int rc = posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(), environ);
    if (rc != 0) {
      run.error = "Cannot run " + argv[0] + ": " + std::strerror(rc);
      return run;
    }
    attached_group = pid;
  }
  run.started = true;
  // Wait without reaping first, so the group is forgotten while its id is still ours.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  attached_group = 0;
  // A program killed by the stop handler did not fail: the handler is ending the
  // run, and this thread must not go on to report a failed command meanwhile.
  hold_if_stopping();
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      run.error = "Cannot wait for " + argv[0] + ": " + std::strerror(errno);
      return run;
    }
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) run.exit_code = -WTERMSIG(status);
  return run;
}

}  // namespace velmor::platform
