/*
 * Runs the downloader and the installers for the work threads and turns what the monitoring finds
 * into plain outcomes. A command goes to the runner that fits its format and platform, and the
 * runner's result is copied into the structure the caller judges. Meanwhile the shared progress
 * state reports through the sink to the page's events. One cancel flag reaches the downloads and
 * the installs alike.
 */
#include "engine/package_work/monitor_watches.h"

#include <atomic>

#include "engine/core/installation_error.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/monitor/command_count.h"
#include "engine/monitor/installer_watch.h"
#include "engine/monitor/progress_sink.h"
#include "engine/monitor/progress_state.h"
#include "engine/web/download_command.h"

namespace velmor {

namespace {

// Hands what the watches show to the page's events.
class EventSink : public ProgressSink {
 public:
  explicit EventSink(WorkEvents& events) : events_(events) {}
  void percentage_shown(int value) override { events_.percentage(value); }
  // Sent as a completeness event, so the window looks at the work's state again.
  void progress_touched() override { events_.completeness_changed(); }
  void status_text(const std::string& text) override { events_.status(text); }

 private:
  WorkEvents& events_;
};

// The order of the members matters: state_ is given the address of sink_, and settings_ points at
// context_ and cancelled_, so they are declared before their users. Because of these inner
// pointers an object must stay where it was built.
class MonitorWatches : public CommandWatches {
 public:
  MonitorWatches(Options& options, ConsoleLogger& logger, WorkEvents& events, const platform::Context& context,
                 WebInstaller* web, std::chrono::milliseconds poll_interval)
      : options_(options), logger_(logger), sink_(events), state_(&sink_), context_(context), web_(web) {
    settings_.poll_interval = poll_interval;
    // Points at the member copy, not at the constructor's parameter.
    settings_.context = &context_;
    settings_.cancel = &cancelled_;
  }

  void reset_progress(int cmd_count) override { state_.reset(cmd_count); }
  void set_progress_percentage(int value) override { state_.set_progress_percentage(value); }
  int get_command_count(pugi::xml_node package) override {
    // Without the qualifier the name would find this one-argument member instead of the free
    // function.
    return velmor::get_command_count(*options_.doc, package, options_.platform);
  }

  // Throws before anything starts when there is no web installer. The log is handed over as a
  // path, built at each call from the options as they are then.
  DownloadOutcome run_download(const ToolCommand& command, const std::function<void(int)>& restarting) override {
    if (web_ == nullptr) throw InstallationError("Downloads need the web installer of a network run");
    DownloadWatchSettings settings;
    settings.poll_interval = settings_.poll_interval;
    // The pause before a repeat ends at once when the user cancels.
    settings.sleep = [this](std::chrono::seconds wait) { settings_.wait(wait); };
    settings.restarting = restarting;
    settings.cancel = &cancelled_;
    const std::string log = join_install_path(options_.platform, options_.target_dir.value_or(""),
                                              get_installer_logfile(options_));
    const DownloadCommandResult result = run_download_command(*web_, command, log, state_, settings);
    return {result.ok, result.error, result.cancelled};
  }

  // Tests "lda" first, so a device archive takes the same way on each platform; any other format
  // is run by the platform's installer runner. A null log throws, which thread_wrapper turns into
  // the install error.
  InstallRun run_install(const InstallSelectionEntry& entry, const std::string& package_name,
                         const InstallCommand& command, LogFile* log) override {
    if (log == nullptr) throw InstallationError("The installation log is not open");
    const InstallerCommand installer{command.command, package_name, entry.product, command.argv};
    InstallerRunResult result;
    if (command.format == "lda") {
      result = run_device_archive_command(options_, installer, *log, state_, settings_);
    } else if (is_windows(options_.platform)) {
      result = run_windows_installer(options_, installer, logger_, *log, state_, settings_);
    } else {
      result = run_linux_installer(options_, installer, *log, state_, settings_);
    }
    InstallRun run;
    run.started = result.started;
    run.start_error = result.start_error;
    // The launch failure follows the start error after an empty line, so the user sees both in one
    // message.
    if (result.launch_failure) run.start_error += "\n\n" + *result.launch_failure;
    run.pid = result.pid;
    run.exit_code = result.exit_code;
    // judge_install_run fails the package whenever this is set, whatever the exit status.
    run.error_line = result.device_error;
    return run;
  }

  // Called while a worker may be inside a run, hence the atomic flag. Nothing sets it back, so
  // these watches stay cancelled for good.
  void cancel() override { cancelled_ = true; }

 private:
  Options& options_;
  ConsoleLogger& logger_;
  EventSink sink_;
  ProgressState state_;
  platform::Context context_;
  WebInstaller* web_;
  std::atomic<bool> cancelled_{false};
  WatchSettings settings_;
};

}  // namespace

// A null web is accepted here and matters only once run_download is called.
std::unique_ptr<CommandWatches> make_monitor_watches(Options& options, ConsoleLogger& logger, WorkEvents& events,
                                                     const platform::Context& context, WebInstaller* web,
                                                     std::chrono::milliseconds poll_interval) {
  return std::make_unique<MonitorWatches>(options, logger, events, context, web, poll_interval);
}

}  // namespace velmor
