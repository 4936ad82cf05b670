/*
 * Runs a program with its output and error each sent into a pipe, and collects both in memory
 * under a time limit. The parent gives up its write ends right after the spawn, drains the pipes,
 * and reaps the child last: waiting first could deadlock, as a child blocked on a full pipe never
 * exits. When the deadline passes, the child is killed and what was read so far stays in the
 * result.
 */
#include "engine/platform/run_capture.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "engine/platform/spawn_handles.h"

extern char** environ;

namespace velmor::platform {
namespace {

// Owns both ends of a pipe; -1 marks an end that is closed or was never opened.
class Pipe {
 public:
  Pipe() {
    // Close-on-exec keeps these descriptors out of the new program, which keeps just the copies
    // dup2 makes on its standard streams.
    if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool ok() const { return fds_[0] >= 0; }
  int read_end() const { return fds_[0]; }
  int write_end() const { return fds_[1]; }
  void close_read() { close_fd(fds_[0]); }
  void close_write() { close_fd(fds_[1]); }

 private:
  static void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    // Forgetting the number makes a second close harmless: the destructor would otherwise close
    // whatever had since been given the same number.
    fd = -1;
  }
  int fds_[2] = {-1, -1};
};

// Reads both pipes until both are closed or the deadline passes, so that a child
// filling one of them never blocks while the other is being read. Keeps at most
// `max_output` bytes of each. Returns false when the deadline passed.
bool drain(Pipe& out_pipe, Pipe& err_pipe, CapturedRun& run, const CaptureLimits& limits) {
  const auto deadline = std::chrono::steady_clock::now() + limits.time_limit;
  pollfd fds[2] = {{out_pipe.read_end(), POLLIN, 0}, {err_pipe.read_end(), POLLIN, 0}};
  std::string* targets[2] = {&run.out, &run.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // Waits at most a second per round, which also keeps the value within int for a very long
    // limit; the loop then checks the deadline again.
    const int ready = poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A hang-up sets `revents` too, so the read below gets to see the end of file.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        // The inner min stops the unsigned subtraction from wrapping. With a limit of 100, 90
        // bytes held and 30 read, `room` is 10: 10 are kept, 20 dropped, and the run is marked
        // truncated.
        const std::size_t room = limits.max_output - std::min(limits.max_output, targets[i]->size());
        const std::size_t keep = std::min(room, static_cast<std::size_t>(n));
        targets[i]->append(buffer, keep);
        if (keep < static_cast<std::size_t>(n)) run.output_truncated = true;
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;  // poll ignores negative descriptors
        --open_count;
      }
    }
  }
  return true;
}

}  // namespace

CapturedRun run_and_capture(const std::vector<std::string>& argv, const std::string& working_dir,
                            const std::vector<std::string>* environment, const CaptureLimits& limits) {
  CapturedRun run;
  if (argv.empty()) {
    run.error = "No program to run";
    return run;
  }
  Pipe out_pipe, err_pipe;
  if (!out_pipe.ok() || !err_pipe.ok()) {
    run.error = std::string("Cannot create a pipe: ") + std::strerror(errno);
    return run;
  }
  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out_pipe.write_end(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err_pipe.write_end(), STDERR_FILENO);
  if (!working_dir.empty())
    posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str());

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  std::vector<char*> env;
  if (environment != nullptr) {
    for (const std::string& entry : *environment) env.push_back(const_cast<char*>(entry.c_str()));
    env.push_back(nullptr);
  }

  SpawnAttributes attr;
  reset_child_signals(attr, ProcessGroup::shared);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(),
                              environment != nullptr ? env.data() : environ);
  // While the parent held a write end, its reads would never report end of file and drain would
  // run into the time limit.
  out_pipe.close_write();
  err_pipe.close_write();
  if (rc != 0) {
    run.error = "Cannot run " + argv[0] + ": " + std::strerror(rc);
    return run;
  }
  run.started = true;
  if (!drain(out_pipe, err_pipe, run, limits)) {
    ::kill(pid, SIGKILL);
    run.timed_out = true;
    run.error = argv[0] + " did not finish within " + std::to_string(limits.time_limit.count()) +
                " ms and was stopped";
    // A program stuck in the kernel (a hung network mount) cannot die at once:
    // reap it when it goes within a moment, else leave it rather than hang too.
    for (int i = 0; i < 100; ++i) {
      int ignored = 0;
      // Zero means still running; a reaped child or an error ends the loop. 100 rounds of 10 ms
      // make about a second.
      if (waitpid(pid, &ignored, WNOHANG) != 0) break;
      ::usleep(10000);
    }
    return run;
  }

  // Closed pipes do not prove that the program has ended, so its status is still waited for.
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      run.error = std::string("Cannot wait for ") + argv[0] + ": " + std::strerror(errno);
      return run;
    }
  }
  // An end by a signal leaves `exit_code` at -1, with no signal number passed on.
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  return run;
}

}  // namespace velmor::platform
