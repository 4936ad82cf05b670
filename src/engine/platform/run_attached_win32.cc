#include "engine/platform/run_attached.h"

#include <mutex>

#include "engine/platform/stop_signals.h"
#include "engine/platform/win32_process.h"

namespace velmor::platform {

namespace {

// The job of the running program; null when none runs. The mutex is held while a
// program is started and while it is killed, so that a stop either finds the new
// program's job or keeps the program from starting at all.
std::mutex attached_mutex;
HANDLE attached_job = nullptr;

}  // namespace

void kill_attached_program() {
  std::lock_guard lock(attached_mutex);
  if (attached_job != nullptr) TerminateJobObject(attached_job, win32::KILLED_EXIT_CODE);
}

AttachedRun run_attached(const std::vector<std::string>& argv) {
  AttachedRun run;
  const win32::Handle input = win32::null_device(GENERIC_READ);
  win32::LaunchRequest request;
  request.argv = argv;
  request.input = input.get();
  request.output = GetStdHandle(STD_OUTPUT_HANDLE);
  request.error = GetStdHandle(STD_ERROR_HANDLE);
  request.window = win32::Window::console;
  win32::LaunchedProcess launched;
  {
    std::unique_lock lock(attached_mutex);
    if (stop_requested()) {
      lock.unlock();
      hold_if_stopping();
    }
    launched = win32::launch(request);
    if (!launched.process) {
      run.error = launched.error;
      return run;
    }
    attached_job = launched.job.get();
  }
  run.started = true;
  WaitForSingleObject(launched.process.get(), INFINITE);
  {
    std::lock_guard lock(attached_mutex);
    attached_job = nullptr;
  }
  // A program killed by the stop handler did not fail: the handler is ending the
  // run, and this thread must not go on to report a failed command meanwhile.
  hold_if_stopping();
  DWORD code = 0;
  if (!GetExitCodeProcess(launched.process.get(), &code)) {
    run.error = "Cannot wait for " + argv[0] + ": " + win32::error_text(GetLastError());
    return run;
  }
  run.exit_code = static_cast<int>(code);
  return run;
}

}  // namespace velmor::platform
