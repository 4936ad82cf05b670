/*
 * Runs one downloader command in a loop and starts it again while the watch reports a repeatable
 * failure. Each pass builds the command line afresh and sorts the outcome in a fixed order:
 * cancelled, not started, failure line, silent bad exit, success. The same `progress` object
 * serves all passes.
 */
#include "engine/web/download_command.h"

#include <fmt/format.h>

#include "engine/platform/context.h"
#include "engine/monitor/download_watch.h"

namespace velmor {

DownloadCommandResult run_download_command(WebInstaller& web, const ToolCommand& command, const std::string& log_path,
                                           ProgressState& progress, const DownloadWatchSettings& settings) {
  const SleepFunction sleep =
      settings.sleep ? settings.sleep : [](std::chrono::seconds delay) { platform::real_sleeper()(delay); };
  WatchSettings watch;
  watch.poll_interval = settings.poll_interval;
  watch.cancel = settings.cancel;
  DownloadCommandResult result;
  for (int repeat = 0;; ++repeat) {
    if (repeat > 0) {
      if (settings.restarting) settings.restarting(repeat);
      sleep(std::chrono::seconds(5 * repeat));
    }
    result.repeats = repeat;
    DownloadCommandLine line;
    line.argv = {web.files().host_path(web.lumetra_dl())};
    line.argv.insert(line.argv.end(), command.args.begin(), command.args.end());
    line.environment = command.child_environment(environment_entries());
    const DownloadWatchResult attempt = watch_download_command(line, log_path, progress, watch);
    if (attempt.cancelled) {
      result.cancelled = true;
      result.error = "Download cancelled";
      return result;
    }
    if (!attempt.start_error.empty()) {
      result.error = attempt.start_error;
      return result;
    }
    if (attempt.ended_watch && attempt.outcome.step == WatchStep::failed) {
      result.error = attempt.outcome.error;
      // `repeat` counts from 0, so the command can run once more than the limit: with a limit of
      // 5, passes 0 to 5, after waits of 5, 10, 15, 20 and 25 seconds.
      if (attempt.outcome.repeat && repeat < VelmorInstaller::MAX_DOWNLOAD_ATTEMPTS) continue;
      return result;
    }
    // An absent exit status counts as 0, so the dereference below is reached only with a value
    // present.
    if (!attempt.ended_watch && attempt.exit_code.value_or(0) != 0) {
      result.error = fmt::format("{} ended with status {} without reporting why", web.lumetra_dl(),
                                 *attempt.exit_code);
      return result;
    }
    result.ok = true;
    // An earlier pass may have left its failure text here.
    result.error.clear();
    return result;
  }
}

}  // namespace velmor
