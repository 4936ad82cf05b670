#include "engine/platform/run_in_stead.h"

#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "engine/platform/spawn_handles.h"

namespace velmor::platform {

namespace {

constexpr int kHandedOn[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The program running in this one's stead; 0 while none runs. Cleared before the
// program is reaped, so a signal is never handed to a later process given its id.
std::atomic<pid_t> stead_child{0};
// A signal that came before the program's id was known, handed on once it is.
std::atomic<int> pending_signal{0};

void hand_on(int signal_number, siginfo_t* info, void*) {
  const pid_t child = stead_child.load();
  if (child <= 0) {
    pending_signal = signal_number;
    return;
  }
  // The terminal sends its Ctrl+C (or hang-up) to the whole foreground process
  // group, the running program included: it has it already.
  if (info != nullptr && info->si_code == SI_KERNEL) return;
  ::kill(child, signal_number);
}

void hand_on_pending(pid_t child) {
  const int signal_number = pending_signal.exchange(0);
  if (signal_number != 0) ::kill(child, signal_number);
}

// The handlers this process had, put back on every path.
class HandlersHandingOn {
 public:
  HandlersHandingOn() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = hand_on;
    action.sa_flags = SA_SIGINFO;  // no SA_RESTART: the wait below sees EINTR and hands on what is pending
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kHandedOn); ++i) sigaction(kHandedOn[i], &action, &previous_[i]);
  }
  ~HandlersHandingOn() {
    for (std::size_t i = 0; i < std::size(kHandedOn); ++i) sigaction(kHandedOn[i], &previous_[i], nullptr);
  }
  HandlersHandingOn(const HandlersHandingOn&) = delete;
  HandlersHandingOn& operator=(const HandlersHandingOn&) = delete;

 private:
  struct sigaction previous_[std::size(kHandedOn)];
};

}  // namespace

AttachedRun run_in_stead(const std::vector<std::string>& argv, const std::vector<std::string>& environment) {
  AttachedRun run;
  if (argv.empty() || argv[0].empty()) {
    run.error = "No program to run";
    return run;
  }
  pending_signal = 0;
  HandlersHandingOn handlers;
  SpawnAttributes attr;
  reset_child_signals(attr, ProcessGroup::shared);
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (const std::string& entry : environment) env.push_back(const_cast<char*>(entry.c_str()));
  env.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], nullptr, attr.get(), args.data(), env.data());
  if (rc != 0) {
    run.error = "Cannot run " + argv[0] + ": " + std::strerror(rc);
    return run;
  }
  run.started = true;
  stead_child = pid;
  hand_on_pending(pid);
  // Wait without reaping first, so the id is forgotten while it is still ours.
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) hand_on_pending(pid);
  stead_child = 0;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      run.error = "Cannot wait for " + argv[0] + ": " + std::strerror(errno);
      return run;
    }
  }
  if (WIFEXITED(status))
    run.exit_code = WEXITSTATUS(status);
  else if (WIFSIGNALED(status))
    run.exit_code = -WTERMSIG(status);
  return run;
}

bool end_by_same_signal(int signal_number) {
  switch (signal_number) {
    case SIGINT: case SIGTERM: case SIGHUP: case SIGKILL: case SIGPIPE: case SIGALRM: case SIGUSR1: case SIGUSR2:
      break;
    case SIGQUIT: {
      // Without a core of this process's own: a core limit of zero.
      struct rlimit none{0, 0};
      setrlimit(RLIMIT_CORE, &none);
      break;
    }
    default:
      return false;
  }
  struct sigaction defaults;
  std::memset(&defaults, 0, sizeof defaults);
  defaults.sa_handler = SIG_DFL;
  sigemptyset(&defaults.sa_mask);
  sigaction(signal_number, &defaults, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal_number);
  // Only reached when the signal could not end the process.
  std::_Exit(128 + signal_number);
}

std::string signal_description(int signal_number) {
  const char* text = ::strsignal(signal_number);
  return text != nullptr ? text : "signal " + std::to_string(signal_number);
}

}  // namespace velmor::platform
