#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace velmor::platform {

// What a finished short-lived program printed and how it ended.
struct CapturedRun {
  bool started = false;  // false: the program could not be started, `error` says why
  int exit_code = -1;    // its exit status; -1 when it ended by a signal
  std::string out;       // standard output
  std::string err;       // standard error
  std::string error;
  bool timed_out = false;         // stopped at the time limit (SIGKILL); exit_code -1
  bool output_truncated = false;  // more output came than the limit keeps

  bool succeeded() const { return started && exit_code == 0 && !timed_out; }
};

// Bounds on a captured run: a query on a hung network mount must not block the
// installer for ever, nor a runaway program fill its memory.
struct CaptureLimits {
  std::chrono::milliseconds time_limit{std::chrono::seconds(60)};
  std::size_t max_output = 8u << 20;  // per stream; more is read and dropped
};

// Runs a program with an argument vector (no command interpreter; argv[0] is
// looked up in PATH when it holds no slash), with standard input from
// /dev/null, waits for it and returns its standard output and standard error.
// An empty `working_dir` keeps the caller's; `environment` ("NAME=value" entries)
// replaces this process's environment when given. For short queries whose output
// is read (df, ps): each stream is kept in memory up to `limits.max_output`. A
// program still running at `limits.time_limit` is killed and the run reports
// timed_out; one that cannot even be reaped then (stuck in the kernel) is left
// behind rather than waited for.
CapturedRun run_and_capture(const std::vector<std::string>& argv,
                            const std::string& working_dir = {},
                            const std::vector<std::string>* environment = nullptr,
                            const CaptureLimits& limits = {});

}  // namespace velmor::platform
