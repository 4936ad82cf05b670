#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmor::platform {

// What to start and where its output goes.
struct SpawnRequest {
  std::vector<std::string> argv;            // argv[0] is the program; looked up in PATH when it holds no slash
  std::optional<std::string> output_file;   // standard output and error appended here; none: discarded
  std::string working_dir;                  // empty: the caller's
  std::optional<std::vector<std::string>> environment;  // "NAME=value" entries replacing this process's; none: inherited
};

struct SpawnedChild {
  int pid = 0;              // 0 when the program could not be started
  std::string error;        // why it could not be started ("Cannot run <program>: <cause>")
  bool output_kept = false; // false when the output is discarded (no file, or it could not be opened)
  std::string output_problem;  // why the output file could not be opened, when it could not
};

// Starts a program with an argument vector, never through a command interpreter.
// The child gets standard input from /dev/null, so it never waits for a console,
// and standard output and standard error both appended to `output_file`
// (created when missing), or to /dev/null when no file is given or it cannot be
// opened: a child writing much output never blocks on it. The child leads a
// process group of its own (its group id is its pid), so that
// kill_process_group() also stops every program it started; the signal handlers
// and mask this process set are not passed on. The child is not waited for: the
// caller must reap it with reap_child().
SpawnedChild spawn_in_own_group(const SpawnRequest& request);

// For children that another library forks (the wizard's QProcess back-end): run in
// the new child between fork and exec. Gives it what spawn_in_own_group gives its
// children: a process group of its own, the usual signals at their default action
// and nothing blocked. Only async-signal-safe calls.
void prepare_child_in_own_group();

enum class Block { no, yes };

// Whether the child `pid` has ended, without collecting its status, so that another
// thread can still signal it safely until reap_child(). With Block::yes, waits until
// it has ended. A pid that is no longer a child of this process (already reaped)
// reads as ended.
bool child_has_ended(int pid, Block block);

// Collects the status of an ended child (blocking until it ends): its exit status,
// or minus the signal number when a signal ended it; none when it was reaped
// before or is not a child of this process.
std::optional<int> reap_child(int pid);

// Sends SIGKILL to every process of the group led by `pid`. Call only before the
// leader has been reaped (a zombie leader keeps its group id reserved). False when
// no process of the group exists any more.
bool kill_process_group(int pid);

}  // namespace velmor::platform
