/*
 * Provides the two launch back-ends: a native one, which wraps each spawned process id in a shared
 * ChildControl, and a replaceable slot that is null until something is installed.
 */
#include "engine/process/child_launcher.h"

#include <mutex>

#include "engine/process/child_control.h"

namespace velmor {
namespace {

class NativeLauncher : public ChildLauncher {
 public:
  LaunchedChild launch(const platform::SpawnRequest& request) override {
    const platform::SpawnedChild spawned = platform::spawn_in_own_group(request);
    LaunchedChild launched;
    launched.output_problem = spawned.output_problem;
    // Process id 0 means that nothing was started, so child stays null and the error is passed on.
    if (spawned.pid == 0) {
      launched.error = spawned.error;
      return launched;
    }
    launched.child = std::make_shared<ChildControl>(spawned.pid);
    return launched;
  }
};

std::mutex qprocess_mutex;
std::shared_ptr<ChildLauncher> qprocess;  // guarded by qprocess_mutex

}  // namespace

ChildLauncher& native_launcher() {
  static NativeLauncher launcher;
  return launcher;
}

void install_qprocess_launcher(std::shared_ptr<ChildLauncher> launcher) {
  std::lock_guard<std::mutex> lock(qprocess_mutex);
  qprocess = std::move(launcher);
}

std::shared_ptr<ChildLauncher> qprocess_launcher() {
  std::lock_guard<std::mutex> lock(qprocess_mutex);
  // The caller gets its own reference, so replacing the launcher does not destroy one in use.
  return qprocess;
}

}  // namespace velmor
