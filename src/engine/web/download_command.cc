#include "engine/web/download_command.h"

#include <filesystem>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "engine/platform/context.h"
#include "engine/platform/spawn.h"
#include "engine/process/child_control.h"
#include "engine/process/process_registry.h"

namespace velmor {

namespace {

// The lines a file gains past an offset, complete lines only.
class LogFollower {
 public:
  explicit LogFollower(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path_, ec);
    offset_ = ec ? 0 : size;
  }

  // The lines completed since the last call; with `all`, also an unfinished last line.
  std::vector<std::string> new_lines(bool all) {
    std::ifstream in(path_, std::ios::binary);
    std::vector<std::string> lines;
    if (!in) return lines;
    in.seekg(static_cast<std::streamoff>(offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    offset_ += chunk.size();
    pending_ += chunk;
    std::size_t start = 0;
    for (std::size_t end; (end = pending_.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = pending_.substr(start, end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(std::move(line));
    }
    pending_.erase(0, start);
    if (all && !pending_.empty()) lines.push_back(std::exchange(pending_, {}));
    return lines;
  }

 private:
  std::string path_;
  std::uintmax_t offset_ = 0;
  std::string pending_;
};

struct Attempt {
  bool ended_watch = false;
  DownloadLineOutcome outcome;
  std::optional<int> exit_code;
  std::string start_error;
};

Attempt run_once(WebInstaller& web, const ToolCommand& command, const std::string& log_path,
                 DownloadProgress& progress, std::chrono::milliseconds poll_interval) {
  Attempt attempt;
  LogFollower follower(log_path);
  platform::SpawnRequest request;
  request.argv = {web.files().host_path(web.lumetra_dl())};
  request.argv.insert(request.argv.end(), command.args.begin(), command.args.end());
  request.output_file = log_path;
  request.environment = command.child_environment(environment_entries());
  const platform::SpawnedChild spawned = platform::spawn_in_own_group(request);
  if (spawned.pid == 0) {
    attempt.start_error = spawned.error;
    return attempt;
  }
  auto child = std::make_shared<ChildControl>(spawned.pid);
  PROCS.add(child);

  auto interpret = [&](bool all) {
    for (const std::string& line : follower.new_lines(all)) {
      DownloadLineOutcome outcome = progress.update_download_progress(line);
      if (outcome.step != WatchStep::carry_on) {
        attempt.ended_watch = true;
        attempt.outcome = std::move(outcome);
        return;
      }
    }
  };
  while (!attempt.ended_watch) {
    const bool running = child->is_running();
    interpret(!running);  // once the tool has ended, its last line is whole even without a line break
    if (!running) break;
    std::this_thread::sleep_for(poll_interval);
  }
  child->wait();
  PROCS.remove(child.get());
  attempt.exit_code = child->exit_code();
  return attempt;
}

}  // namespace

DownloadCommandResult run_download_command(WebInstaller& web, const ToolCommand& command, const std::string& log_path,
                                           DownloadProgress& progress, const DownloadWatchSettings& settings) {
  const SleepFunction sleep =
      settings.sleep ? settings.sleep : [](std::chrono::seconds delay) { platform::real_sleeper()(delay); };
  DownloadCommandResult result;
  for (int repeat = 0;; ++repeat) {
    if (repeat > 0) {
      if (settings.restarting) settings.restarting(repeat);
      sleep(std::chrono::seconds(5 * repeat));
    }
    result.repeats = repeat;
    const Attempt attempt = run_once(web, command, log_path, progress, settings.poll_interval);
    if (!attempt.start_error.empty()) {
      result.error = attempt.start_error;
      return result;
    }
    if (attempt.ended_watch && attempt.outcome.step == WatchStep::failed) {
      result.error = attempt.outcome.error;
      if (attempt.outcome.repeat && repeat < VelmorInstaller::MAX_DOWNLOAD_ATTEMPTS) continue;
      return result;
    }
    if (!attempt.ended_watch && attempt.exit_code.value_or(0) != 0) {
      result.error = fmt::format("{} ended with status {} without reporting why", web.lumetra_dl(),
                                 *attempt.exit_code);
      return result;
    }
    result.ok = true;
    result.error.clear();
    return result;
  }
}

}  // namespace velmor
