#include "engine/platform/run_capture.h"

#include <algorithm>

#include "engine/platform/win32_process.h"

namespace velmor::platform {
namespace {

struct Pipe {
  win32::Handle read;
  win32::Handle write;
  bool open = true;
};

// Reads what both pipes hold until both are closed or the deadline passes, so that a
// child filling one of them never blocks while the other is read. Keeps at most
// `max_output` bytes of each. False when the deadline passed.
bool drain(Pipe (&pipes)[2], CapturedRun& run, const CaptureLimits& limits) {
  const auto deadline = std::chrono::steady_clock::now() + limits.time_limit;
  std::string* targets[2] = {&run.out, &run.err};
  char buffer[65536];
  DWORD pause = 1;
  while (pipes[0].open || pipes[1].open) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    bool read_some = false;
    for (int i = 0; i < 2; ++i) {
      if (!pipes[i].open) continue;
      DWORD available = 0;
      if (!PeekNamedPipe(pipes[i].read.get(), nullptr, 0, nullptr, &available, nullptr)) {
        pipes[i].open = false;  // the child and all that inherited the pipe are gone
        continue;
      }
      if (available == 0) continue;
      DWORD got = 0;
      if (!ReadFile(pipes[i].read.get(), buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr)) {
        pipes[i].open = false;
        continue;
      }
      const std::size_t room = limits.max_output - std::min(limits.max_output, targets[i]->size());
      const std::size_t keep = std::min<std::size_t>(room, got);
      targets[i]->append(buffer, keep);
      if (keep < got) run.output_truncated = true;
      read_some = true;
    }
    // Anonymous pipes cannot be waited on: look again soon, a little later each idle round.
    pause = read_some ? 1 : std::min<DWORD>(pause * 2, 20);
    if (!read_some) Sleep(pause);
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
  Pipe pipes[2];
  for (Pipe& pipe : pipes) {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) {
      run.error = "Cannot create a pipe: " + win32::error_text(GetLastError());
      return run;
    }
    pipe.read.reset(read);
    pipe.write.reset(write);
  }
  const win32::Handle input = win32::null_device(GENERIC_READ);
  win32::LaunchRequest request;
  request.argv = argv;
  request.working_dir = working_dir;
  request.environment = environment;
  request.input = input.get();
  request.output = pipes[0].write.get();
  request.error = pipes[1].write.get();
  win32::LaunchedProcess launched = win32::launch(request);
  // Only the child holds the writing ends now: their end is the end of its output.
  pipes[0].write.reset();
  pipes[1].write.reset();
  if (!launched.process) {
    run.error = launched.error;
    return run;
  }
  run.started = true;
  if (!drain(pipes, run, limits)) {
    if (!launched.job || !TerminateJobObject(launched.job.get(), win32::KILLED_EXIT_CODE))
      TerminateProcess(launched.process.get(), win32::KILLED_EXIT_CODE);
    run.timed_out = true;
    run.error = argv[0] + " did not finish within " + std::to_string(limits.time_limit.count()) +
                " ms and was stopped";
    WaitForSingleObject(launched.process.get(), 1000);
    return run;
  }
  WaitForSingleObject(launched.process.get(), INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(launched.process.get(), &code)) {
    run.error = "Cannot wait for " + argv[0] + ": " + win32::error_text(GetLastError());
    return run;
  }
  run.exit_code = static_cast<int>(code);
  return run;
}

}  // namespace velmor::platform
