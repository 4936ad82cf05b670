/*
 * Starts one child process, then alternates between sampling its state and feeding its new log
 * lines to `progress`. Once the child has started, each way out of the loop leads to the same
 * wait, deregistration and read of the exit code.
 */
#include "engine/monitor/download_watch.h"

#include <memory>

#include "engine/monitor/log_follower.h"
#include "engine/platform/spawn.h"
#include "engine/process/child_control.h"
#include "engine/process/process.h"
#include "engine/process/process_registry.h"

namespace velmor {

DownloadWatchResult watch_download_command(const DownloadCommandLine& command, const std::string& log_path,
                                           ProgressState& progress, const WatchSettings& settings) {
  DownloadWatchResult result;
  if (settings.cancelled()) {
    result.cancelled = true;
    return result;
  }
  // Made before the spawn because it takes the file's present size as its starting point; made
  // later, it could skip the child's first lines.
  LogFollower follower(log_path);
  platform::SpawnRequest request;
  request.argv = command.argv;
  request.output_file = log_path;
  request.environment = command.environment;
  const platform::SpawnedChild spawned = platform::spawn_in_own_group(request);
  if (spawned.pid == 0) {
    result.start_error = spawned.error;
    return result;
  }
  auto child = std::make_shared<ChildControl>(spawned.pid);
  PROCS.add(child);

  auto interpret = [&](bool with_unfinished) {
    for (const std::string& line : follower.new_lines(with_unfinished)) {
      DownloadLineOutcome outcome = progress.update_download_progress(line);
      if (outcome.step != WatchStep::carry_on) {
        result.ended_watch = true;
        result.outcome = std::move(outcome);
        return;
      }
    }
  };
  while (!result.ended_watch) {
    if (settings.cancelled()) {
      result.cancelled = true;
      child->kill(KILL_GRACE);
      break;
    }
    // Sampled before the log is read: a child that ends in between still counts as running, and
    // the next round collects its last lines.
    const bool running = child->is_running();
    interpret(!running);  // once the tool has ended, its last line is whole even without a line break
    if (!running) break;
    settings.wait(settings.poll_interval);
  }
  // A line that ended the watch does not kill the child, so this waits for it to exit by itself.
  child->wait();
  PROCS.remove(child.get());
  result.exit_code = child->exit_code();
  return result;
}

}  // namespace velmor
