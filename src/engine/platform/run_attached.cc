/*
 * Runs one program to its end on the caller's own output and error streams, blocking the calling
 * thread meanwhile. The result separates a program that never started from one whose end could not
 * be learned: both set `error`, but the latter has `started` true.
 */
#include "engine/platform/run_attached.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace velmor::platform {

AttachedRun run_attached(const std::vector<std::string>& argv) {
  AttachedRun run;
  if (argv.empty() || argv[0].empty()) {
    run.error = "No program to run";
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  // The pointers borrow from `argv`, which must stay unchanged until the spawn returns.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // posix_spawnp returns its error number, so the text comes from `rc`, not errno.
    run.error = "Cannot run " + argv[0] + ": " + std::strerror(rc);
    return run;
  }
  run.started = true;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      run.error = "Cannot wait for " + argv[0] + ": " + std::strerror(errno);
      return run;
    }
  }
  // Exit status 3 gives 3; an end by SIGKILL gives -9.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) run.exit_code = -WTERMSIG(status);
  return run;
}

}  // namespace velmor::platform
