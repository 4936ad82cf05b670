#pragma once

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/package_work/package_work.h"
#include "support/temp_dir.h"

namespace velmor::testing {

// Command watches that run nothing: downloads answer from a script, installs
// from a table by package name, and every call is recorded. An "exe" install
// that succeeds writes the entry's marker file, as a real installer does.
class ScriptedWatches : public CommandWatches {
 public:
  explicit ScriptedWatches(std::string target_dir) : target_dir_(std::move(target_dir)) {}

  void reset_progress(int cmd_count) override;
  void set_progress_percentage(int value) override;
  int get_command_count(pugi::xml_node) override { return 1; }
  DownloadOutcome run_download(const ToolCommand& command, const std::function<void(int)>& restarting) override;
  InstallRun run_install(const InstallSelectionEntry& entry, const std::string& package_name,
                         const InstallCommand& command, LogFile* log) override;
  void cancel() override { cancelled_ = true; }

  std::vector<std::string> download_calls() const;
  std::vector<std::string> install_calls() const;  // package names, one per command run
  std::vector<std::string> install_command_lines() const;  // the command lines run, in order

  // How a download command goes: the repeats it makes, then its outcome.
  struct Download {
    int repeats = 0;
    DownloadOutcome outcome{true, "", false};
  };
  // Answers of the download commands, in order; when empty, success at once.
  std::deque<Download> downloads;
  // Per package name: how its commands end; missing: exit 0.
  std::map<std::string, InstallRun> installs;
  // Whether a successful "exe" run leaves the marker.
  bool write_marker = true;
  // Called at the start of every command run (downloads and installs).
  std::function<void()> on_command;

 private:
  std::string target_dir_;
  mutable std::mutex mutex_;
  std::vector<std::string> download_calls_;
  std::atomic<bool> cancelled_{false};
  std::vector<std::string> install_calls_;
  std::vector<std::string> install_command_lines_;
};

// A selection entry of the sample catalogue: the product `key` with the packages
// of the given titles (all packages when none are given).
InstallSelectionEntry sample_entry(const Parser& doc, const std::string& key, std::vector<std::string> titles = {});

// The sample release's installer catalogues.
const Parser& sample_linux_catalogue();
const Parser& sample_windows_catalogue();

// The work of a page over the sample catalogue with scripted watches, recorded
// events and pauses, and no real waits.
struct WorkFixture {
  explicit WorkFixture(bool network);

  std::unique_ptr<PackageWork> make_work();
  // Whether the work installs as the separate install page does.
  bool per_file_commands = false;
  // How often the prerequisite step was asked for.
  int prerequisite_calls = 0;
  // The download records: one product "lumetra" with packages of one command each.
  void download_packages_named(const std::vector<std::string>& titles);
  std::vector<WorkEvent> events_of(WorkEvent::Kind kind);
  std::vector<std::string> statuses();
  // (name, column, ok) of the marks, as "name@column:ok|failed".
  std::vector<std::string> marks();

  TempDir dir;
  Options options;
  // The machine of the work (its waits and clock are replaced by make_work).
  platform::Context context = platform::native_context();
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  WorkEventQueue queue;
  ScriptedWatches watches;
  std::vector<ProductDownloadCommands> download_records;
  std::vector<std::string> pings;
  std::mutex pauses_mutex;
  std::vector<std::chrono::milliseconds> pauses;
  std::vector<WorkEvent> seen;  // events taken so far
};

}  // namespace velmor::testing
