#include "engine/monitor/installer_watch.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>

#include "engine/core/message_catalogue.h"
#include "engine/files/product_locations.h"
#include "engine/monitor/line_watch.h"
#include "engine/monitor/log_readers.h"
#include "engine/monitor/nzip_status_monitor.h"
#include "engine/monitor/progress_sink.h"
#include "engine/platform/log_file.h"
#include "engine/platform/random_access_file.h"
#include "engine/process/process.h"
#include "engine/util/text_util.h"

namespace velmor {

namespace {

namespace fs = std::filesystem;

// The child of a command: its own argument vector when it has one (the paths in
// it are single words whatever they hold), else its command line split.
Process make_process(const InstallerCommand& command, std::optional<std::string> log,
                     std::optional<std::string> cwd, const platform::Context& context) {
  if (command.argv.empty()) return Process(command.command, std::move(log), std::move(cwd), context);
  return Process(Process::Arguments{command.argv}, std::move(log), std::move(cwd), context);
}

constexpr std::size_t kCopyBatch = 64 * 1024;
constexpr std::string_view NO_TARGET_ERROR = "The installation directory is not set.";

std::string host(const WatchSettings& settings, const std::string& path) {
  return settings.context->files->host_path(path);
}

void raise_when_hook_armed(const WatchSettings& settings) {
  const std::optional<std::string> value = settings.context->environment("VINST_TEST_EXCEP");
  if (value && !value->empty()) throw TestHookException();
}

void status(ProgressState& progress, const std::string& text, std::string& last_status) {
  if (text == last_status) return;
  last_status = text;
  if (ProgressSink* sink = progress.sink()) sink->status_text(text);
}

void step_up(ProgressState& progress) { progress.set_progress_percentage(progress.current_progress() + 1); }

// Removes a file when it is there; a failure is of no consequence to the watch.
void remove_if_present(const std::string& path) {
  std::error_code ec;
  if (fs::exists(path, ec)) platform::remove_file(path);
}

// The nearest directory that exists, `dir` itself or one of its ancestors.
std::string nearest_existing(const std::string& dir) {
  std::error_code ec;
  fs::path p(dir);
  while (!fs::is_directory(p, ec) && p.has_parent_path() && p.parent_path() != p) p = p.parent_path();
  return p.string();
}

// Without a target directory there is no log to follow: nothing is run, and no
// file named like a log in the current directory is touched.
bool refuse_without_target(const std::string& log_path, InstallerRunResult& result) {
  if (!log_path.empty()) return false;
  result.start_error = std::string(NO_TARGET_ERROR);
  return true;
}

// Whatever follows the start: started or the reasons it was not.
bool start(Process& process, InstallerRunResult& result) {
  if (!process.start()) {
    result.start_error = process.last_error();
    result.launch_failure = process.thread_exc_info();
    return false;
  }
  result.started = true;
  result.pid = process.get_pid();
  return true;
}

void finish(Process& process, InstallerRunResult& result) {
  if (result.cancelled) {
    process.kill();
  } else {
    process.wait_until_finished();
  }
  result.exit_code = process.get_exitcode();
}

// Copies the lines of a finished command's log that do not begin "INSTALL",
// trimmed, to the installation log; returns the last line beginning "Error:".
enum class TestHook { after_interpreted_lines, never };

// Follows a running command through the last line `read_line` gives, once per
// poll interval, until the command ends, its lines say the work is over, or the
// run is cancelled. With `hook`, the test hook may fire after a line that was
// understood.
void follow(Process& process, InstallerRunResult& result, const WatchSettings& settings, LineWatch& lines,
            const std::function<std::string()>& read_line, TestHook hook) {
  while (process.is_running()) {
    if (settings.cancelled()) {
      result.cancelled = true;
      return;
    }
    const std::string line = read_line();
    settings.wait(settings.poll_interval);
    const LineWatch::Step step = lines.offer(line);
    if (step.ends) return;
    if (hook == TestHook::after_interpreted_lines && step.interpreted) raise_when_hook_armed(settings);
  }
}

std::optional<std::string> copy_log_lines(const std::string& path, LogFile& installation_log) {
  std::optional<std::string> error_line;
  std::ifstream in(path, std::ios::binary);
  if (!in) return error_line;
  std::string batch;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("Error:")) error_line = std::string(trim(line));
    if (line.starts_with("INSTALL")) continue;
    batch.append(trim(line));
    batch.push_back('\n');
    if (batch.size() >= kCopyBatch) {
      installation_log.write(batch);
      batch.clear();
    }
  }
  if (!batch.empty()) installation_log.write(batch);
  return error_line;
}

}  // namespace

std::string product_log_path(const Options& options, const std::string& product) {
  if (!options.target_dir || options.target_dir->empty()) return "";
  return join_install_path(options.platform, get_install_dir(options, product), "log");
}

std::string device_archive_log_path(const Options& options) {
  if (!options.target_dir || options.target_dir->empty()) return "";
  return join_install_path(options.platform, get_install_dir(options, "lumetra"), "common/devinfo/lda.log");
}

InstallerRunResult run_windows_installer(const Options& options, const InstallerCommand& command,
                                         ConsoleLogger& logger, LogFile& installation_log,
                                         ProgressState& progress, const WatchSettings& settings) {
  InstallerRunResult result;
  const std::string product_log_name = product_log_path(options, command.product);
  if (refuse_without_target(product_log_name, result)) return result;
  std::string last_status;
  step_up(progress);
  status(progress, format_message_text(NzipStatusMonitor::STARTING, {command.package_name}), last_status);
  NzipStatusMonitor monitor(options, command.package_name, command.product, logger, &installation_log);

  std::optional<std::string> cwd;
  if (options.target_dir) cwd = nearest_existing(host(settings, *options.target_dir));
  const std::string product_log = host(settings, product_log_name);
  Process process = make_process(command, installation_log.path(), cwd, *settings.context);
  remove_if_present(product_log);
  if (!start(process, result)) return result;
  step_up(progress);

  const NsisProgress mode = options.no_nsis_progress ? NsisProgress::estimate_only : NsisProgress::installer_lines;
  WindowsInstallerPoll poll(progress, mode);
  while (process.is_running()) {
    if (settings.cancelled()) {
      result.cancelled = true;
      break;
    }
    status(progress, monitor.get_status_text(), last_status);
    const std::optional<int> estimate = monitor.get_estimated_progress(options.no_nsis_progress);
    const WindowsInstallerPoll::Outcome outcome =
        poll.poll(estimate, [&] { return get_win_exe_progress(product_log); },
                  [&] { settings.wait(settings.poll_interval); });
    if (outcome.ends) break;
    if (outcome.hook_point) raise_when_hook_armed(settings);
  }
  finish(process, result);
  remove_if_present(product_log);
  return result;
}

InstallerRunResult run_linux_installer(const Options& options, const InstallerCommand& command,
                                       LogFile& installation_log, ProgressState& progress,
                                       const WatchSettings& settings) {
  InstallerRunResult result;
  const std::string product_log_name = product_log_path(options, command.product);
  if (refuse_without_target(product_log_name, result)) return result;
  const std::string dir = host(settings, get_install_dir(options, command.product));
  std::error_code ec;
  fs::create_directories(dir, ec);
  const std::string product_log = host(settings, product_log_name);
  remove_if_present(product_log);
  Process process = make_process(command, product_log, std::nullopt, *settings.context);
  if (!start(process, result)) return result;
  step_up(progress);

  LogTail tail(product_log);
  LineWatch lines(progress, "linux");
  follow(process, result, settings, lines, [&] { return get_linux_exe_progress(tail, progress); },
         TestHook::after_interpreted_lines);
  finish(process, result);
  copy_log_lines(product_log, installation_log);
  remove_if_present(product_log);
  return result;
}

InstallerRunResult run_device_archive_command(const Options& options, const InstallerCommand& command,
                                              LogFile& installation_log, ProgressState& progress,
                                              const WatchSettings& settings) {
  InstallerRunResult result;
  const std::string log_name = device_archive_log_path(options);
  if (refuse_without_target(log_name, result)) return result;
  const std::string log = host(settings, log_name);
  remove_if_present(log);
  // The loader's output must land somewhere it can be read back: its directory
  // is made when the installation does not have it yet.
  std::error_code ec;
  fs::create_directories(fs::path(log).parent_path(), ec);
  Process process = make_process(command, log, std::nullopt, *settings.context);
  if (!start(process, result)) return result;

  LogTail tail(log);
  LineWatch lines(progress, options.platform);
  follow(process, result, settings, lines, [&] { return get_progress_from_log(tail, progress); }, TestHook::never);
  finish(process, result);
  result.device_error = copy_log_lines(log, installation_log);
  remove_if_present(log);
  return result;
}

}  // namespace velmor
