#pragma once

#include <chrono>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/core/user_interface.h"
#include "engine/platform/context.h"
#include "engine/process/child_launcher.h"
#include "engine/process/running_child.h"

namespace velmor {

// The time-out every caller of run_until_timeout passes.
inline constexpr std::chrono::seconds DEFAULT_TIMEOUT{120};
// How long a kill waits for the killed child to end.
inline constexpr std::chrono::seconds KILL_GRACE{1};

inline constexpr std::string_view PROCESS_TIMEOUT_ERROR = "The process is taking too long.";

// Outcome of run_until_timeout: ok is false for a time-out (error says so) and for
// a child that ended with a non-zero status (error empty).
struct TimedRunResult {
  bool ok = true;
  std::string error;
};

// One child program run for a longer task (a product installer, the registration
// tool, an uninstaller), with its output appended to a log file.
//
// The command line is split into an argument vector by tokenize_command and the
// program is started directly, never through a command interpreter. The child
// leads a process group of its own, and every kill stops the whole group, so a
// product installer that is a script starting further programs leaves nothing
// running behind it when the user cancels or it times out.
//
// A Process is made, started once, and finished by exactly one of
// wait_until_finished, run_until_timeout or kill. From a successful start until
// then it is in the registry PROCS, so that kill_children_processes on any thread
// can kill it. The object itself belongs to one thread; only kill_children_processes
// reaches its child from another. Destroying a Process whose child still runs kills it.
class Process {
 public:
  // Starts nothing. Output goes to `logfile` (appended, standard error merged into
  // standard output) or is discarded when none is given or it cannot be opened;
  // `cwd` is the child's working directory (none: the caller's). The context's
  // environment is asked for VINST_DEBUG and VINST_PROCESS: exactly "qprocess"
  // selects the QProcess back-end when the wizard has installed it, anything else
  // the native one. Debug lines go to `debug_out` (standard output when none is given).
  explicit Process(std::string cmd, std::optional<std::string> logfile = std::nullopt,
                   std::optional<std::string> cwd = std::nullopt,
                   const platform::Context& context = platform::machine(),
                   std::ostream* debug_out = nullptr);
  // The same for a program whose argument vector is known already (the words of
  // an installer command with its paths put in): it is started with exactly
  // these words; `cmd()` is them joined for messages.
  struct Arguments {
    std::vector<std::string> argv;
  };
  explicit Process(Arguments arguments, std::optional<std::string> logfile = std::nullopt,
                   std::optional<std::string> cwd = std::nullopt,
                   const platform::Context& context = platform::machine(),
                   std::ostream* debug_out = nullptr);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Starts the child. True when it runs, and it is then registered; false with
  // last_error() set: the unmatched-quote text when the quotes did not pair up, then
  // "The process could not be started.\n" and "command: <cmd>\n".
  bool start();

  // Blocks until the child has ended, then unregisters it.
  void wait_until_finished();

  // Waits for the child until it ends or `timeout` has passed, then unregisters it.
  // On a time-out the child (and its group) is killed and the result is
  // (false, "The process is taking too long."); a non-zero status gives (false, "").
  // `notice`, when given, is told the elapsed whole seconds while it waits.
  TimedRunResult run_until_timeout(std::chrono::milliseconds timeout,
                                   BusyNotice* notice = nullptr);

  // Whether the child has started and not yet ended; never blocks.
  bool is_running() const;

  // The child's process id; 0 before a successful start.
  int get_pid() const;

  // Kills the child and its process group and unregisters it. True when it was
  // killed or had already ended; false when it was still running after the grace time.
  bool kill();

  // The exit status; 0 while the child runs or when none is known; minus the signal
  // number for a child that a signal ended (a killed child reads as -9); on Windows
  // a child killed with its job reads as -1.
  int get_exitcode() const;

  const std::string& cmd() const { return cmd_; }
  const std::optional<std::string>& logfile() const { return logfile_; }
  const std::string& last_error() const { return last_error_; }
  // The launch failure (program missing, not executable, ...), when there was one.
  const std::optional<std::string>& thread_exc_info() const { return launch_failure_; }

  // Prints `msg` on the debug output when VINST_DEBUG holds a non-empty text.
  void debug_msg(std::string_view msg) const;

  // How often run_until_timeout looks at the child (tests shorten it).
  void set_poll_interval(std::chrono::milliseconds interval) { poll_interval_ = interval; }

  // Kills every registered child that is still running, from a snapshot of the
  // registry taken under its lock; the kills themselves run without it.
  static void kill_children_processes();

  // Drops every registry entry whose process id is `pid`.
  static void remove_process(int pid);

  // The executable names of the programs running on a Windows system (the
  // system's own process list); empty on any other system.
  static std::vector<std::string> get_win_running_processes(
      const platform::Context& context = platform::machine());

  // The output of "ps -ef" (run directly, no command interpreter): (true, the
  // listing), or (false, what it wrote on standard error, or why it did not run).
  static std::pair<bool, std::string> get_unix_running_processes();

 private:
  void finish();

  std::string cmd_;
  std::optional<std::vector<std::string>> argv_;  // given words; none: cmd_ is split
  std::optional<std::string> logfile_;
  std::optional<std::string> cwd_;
  Environment environment_;
  std::ostream* debug_out_;
  std::string last_error_;
  std::optional<std::string> launch_failure_;
  ChildLauncher* launcher_;
  std::shared_ptr<ChildLauncher> alternative_launcher_;  // keeps a QProcess back-end alive while used
  std::shared_ptr<RunningChild> child_;
  std::chrono::milliseconds poll_interval_{100};
};

}  // namespace velmor
