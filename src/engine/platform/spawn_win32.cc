/*
 * Starts a child process with a job object and lets callers poll, kill or reap it by process id.
 * Launching stores the process and job handles in a map under the id; the other calls look them up
 * there, and reaping removes them. One mutex guards the map but is held only for lookups and
 * changes, not during a wait, so another thread can still kill a child while a reap of it blocks.
 * Each started child needs a reap, or its handles stay open.
 */
#include "engine/platform/spawn.h"

#include <map>
#include <memory>
#include <mutex>

#include "engine/platform/win32_process.h"

namespace velmor::platform {
namespace {

// A started child: its process and the job that holds it and everything it starts.
// Windows speaks of processes by handle; the interface by id, so the handles are
// kept here from the start until the child is reaped.
struct Child {
  win32::Handle process;
  win32::Handle job;
};

std::mutex children_mutex;
std::map<int, std::shared_ptr<Child>> children;

// Returns shared ownership, so the handles stay open for a caller still waiting on them even if
// another thread reaps the child meanwhile.
std::shared_ptr<Child> find_child(int pid) {
  std::lock_guard lock(children_mutex);
  const auto it = children.find(pid);
  return it == children.end() ? nullptr : it->second;
}

}  // namespace

SpawnedChild spawn_in_own_group(const SpawnRequest& request) {
  SpawnedChild child;
  win32::Handle output;
  if (request.output_file) {
    int error = 0;
    // Append access without general write access puts each write at the end of the file, so
    // earlier content stays.
    output = win32::open_file(*request.output_file, FILE_APPEND_DATA | SYNCHRONIZE, win32::Disposition::open_always,
                              error, 0, win32::Links::follow);
    if (!output) child.output_problem = "Cannot open " + *request.output_file + ": " + win32::error_text(GetLastError());
  }
  // Must be recorded before the fallback below, after which a failed open would look like kept
  // output.
  child.output_kept = static_cast<bool>(output);
  if (!output) output = win32::null_device(GENERIC_WRITE);
  const win32::Handle input = win32::null_device(GENERIC_READ);

  win32::LaunchRequest launch;
  launch.argv = request.argv;
  launch.working_dir = request.working_dir;
  launch.environment = request.environment ? &*request.environment : nullptr;
  launch.input = input.get();
  launch.output = output.get();
  launch.error = output.get();
  win32::LaunchedProcess launched = win32::launch(launch);
  if (!launched.process) {
    child.error = launched.error;
    return child;
  }
  child.pid = static_cast<int>(launched.pid);
  auto entry = std::make_shared<Child>();
  entry->process = std::move(launched.process);
  entry->job = std::move(launched.job);
  std::lock_guard lock(children_mutex);
  children[child.pid] = std::move(entry);
  return child;
}

// No library forks children here; nothing to prepare.
void prepare_child_in_own_group() {}

bool child_has_ended(int pid, Block block) {
  const std::shared_ptr<Child> child = find_child(pid);
  if (!child) return true;  // reaped already, or not ours
  return WaitForSingleObject(child->process.get(), block == Block::yes ? INFINITE : 0) == WAIT_OBJECT_0;
}

std::optional<int> reap_child(int pid) {
  std::shared_ptr<Child> child;
  {
    std::lock_guard lock(children_mutex);
    const auto it = children.find(pid);
    if (it == children.end()) return std::nullopt;
    child = it->second;
  }
  // Holding the process handle also keeps Windows from giving the id to a new process before the
  // entry is erased.
  WaitForSingleObject(child->process.get(), INFINITE);
  DWORD code = 0;
  const bool known = GetExitCodeProcess(child->process.get(), &code);
  {
    std::lock_guard lock(children_mutex);
    children.erase(pid);
  }
  if (!known) return std::nullopt;
  return static_cast<int>(code);
}

bool kill_process_group(int pid) {
  const std::shared_ptr<Child> child = find_child(pid);
  if (!child) return false;
  if (child->job) {
    // Terminating an empty job would succeed too, so the count tells a real kill from nothing left
    // to end. Descendants count: a job whose first process has ended is still terminated if
    // another one runs in it.
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
    if (QueryInformationJobObject(child->job.get(), JobObjectBasicAccountingInformation, &accounting,
                                  sizeof accounting, nullptr) &&
        accounting.ActiveProcesses == 0)
      return false;
    return TerminateJobObject(child->job.get(), win32::KILLED_EXIT_CODE) != 0;
  }
  // Without a job only the child itself can be ended, not what it started.
  if (WaitForSingleObject(child->process.get(), 0) == WAIT_OBJECT_0) return false;
  return TerminateProcess(child->process.get(), win32::KILLED_EXIT_CODE) != 0;
}

}  // namespace velmor::platform
