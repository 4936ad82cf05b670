#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/options.h"
#include "engine/install/prerequisite_install.h"
#include "engine/log/console_logger.h"
#include "engine/package_work/cancel_report.h"
#include "engine/package_work/command_watches.h"
#include "engine/package_work/work_events.h"
#include "engine/package_work/work_state.h"
#include "engine/platform/context.h"
#include "engine/platform/log_file.h"
#include "engine/web/web_installer.h"

namespace velmor {

inline constexpr const char* RESTARTING_DOWNLOAD = "Restarting download: %s (attempt %s of %s)";
inline constexpr const char* UNEXPECTED_INSTALL_ERROR = "An unexpected error occured. Aborting\n\n";
inline constexpr const char* INCOMPLETE_INSTALLATION =
    "The installation appears to be incomplete. Please disable any running anti-virus software and try again.";
inline constexpr const char* PERMISSION_ERROR =
    "Permission error on modifying %s installation files. Please see the install log for more information.";

// Whether the download and install runs really run commands or only show each
// package for a moment (`--mock_install`).
enum class RunKind { real, mock };

// What the work of the installation page needs from around it.
struct PackageWorkHost {
  Options* options = nullptr;
  ConsoleLogger* logger = nullptr;
  WorkEvents* events = nullptr;
  CommandWatches* watches = nullptr;
  // Clock and waits (every pause of the runs goes through `context.sleep`), the
  // file system and the environment.
  platform::Context context = platform::native_context();
  // Path of the external downloader tool, as the log names its commands.
  std::string lumetra_dl;
  // The downloads of the selected packages (the web installer's records).
  std::function<std::vector<ProductDownloadCommands>()> download_packages;
  // The statistics ping after a product's package was downloaded.
  std::function<void(const std::string& product)> ping;
  // The prerequisite step before a package; none: the real one.
  std::function<PrerequisiteResult(const std::optional<std::string>& request, const std::string& title, LogFile* log)>
      prerequisite;
  // The install page's way of installing: each package's commands are built one
  // per file element and each is run right after it is built, only while the
  // package still passes; no download thread, pause, prerequisite step,
  // product-level install or marks of required packages.
  bool per_file_commands = false;
};

// The work of the wizard's download-and-install page, without any window: the
// download run and the install run on their own threads, their shared flags,
// cancel, and the retry of a failed download run. Everything a window must show
// goes out through the host's WorkEvents; the window asks the state through
// `flags` and calls the operations below on its own thread.
class PackageWork {
 public:
  explicit PackageWork(PackageWorkHost host);
  ~PackageWork();  // cancels nothing; waits for the threads
  PackageWork(const PackageWork&) = delete;
  PackageWork& operator=(const PackageWork&) = delete;

  // Starts the threads of a run: the download thread in a network run, and the
  // install thread (under the wrapper) unless the run only downloads. The install
  // thread waits for the download thread first.
  void start();

  // The user cancelled: no thread starts another command; every registered child
  // and the running downloader are killed. Does not wait for the threads.
  void on_cancel();

  // The user is asked whether to cancel: until `release` (or a cancel) no thread
  // starts another command; the commands running go on and may end the work.
  void hold();
  void release();
  // The work is over and was not cancelled.
  bool over() const { return flags.is_complete && !flags.terminate_install; }
  // The products whose installers the install run has started so far, in order.
  std::vector<StartedProduct> started_products() const;

  // A failed download run waits for the user's answer: true once (it clears the
  // request).
  bool take_retry_request();
  // The user wants the failed download run again: waits for both threads, then
  // starts them again; downloaded packages are skipped.
  void retry();
  // The user declined: the work is over as a download failure.
  void decline_retry();

  // Waits for both threads to end.
  void join();

  // The thread bodies, public for tests that run them on the calling thread.
  void do_download_thread();
  void do_installation_thread(LogFile* log);
  // Runs the install body with the opened installation log; an unexpected
  // failure becomes the install error, fails the installation, ends the work
  // and kills every registered child.
  void thread_wrapper(const std::function<void(LogFile*)>& body);

  WorkFlags flags;

  // The installation log: the log file name of the release in the target
  // directory, as a path on this machine's disk.
  std::string log_path() const;

  // Read by the window after joining the threads.
  std::vector<std::string> downloaded_package;
  std::int64_t download_time = 0;
  std::int64_t install_time = 0;
  bool install_prereq_libs_result = true;
  std::string install_prereq_libs_ret_msg;
  // The column of the tree that receives the next marks: 1 at first, one more
  // after a successful download run.
  int model_column_count = 1;

 private:
  void download_body(LogFile* log);
  // Runs one download command with its repeats; false when the run failed.
  bool download_command(const std::string& title, const ToolCommand& command, LogFile* log);
  bool change_permissions(const PackageDownloadCommands& package, LogFile* log);
  void install_entry(InstallSelectionEntry& entry, LogFile* log, bool& abort);
  void install_entry_per_file(InstallSelectionEntry& entry, LogFile* log, bool& abort);
  // Fails the package when a finished install command went wrong; true when it passed.
  bool judge_install_run(const InstallSelectionEntry& entry, const std::string& package_name,
                         const InstallCommand& command, const InstallRun& run, LogFile* log, bool& abort);
  // Fails the package when its completion marker is missing after an installer run.
  bool check_completion_marker(const InstallSelectionEntry& entry);
  // Notes a restart the package's installer asked for (Windows).
  void take_reboot_request(const InstallSelectionEntry& entry);
  void fail_package(const std::string& package_name, const std::string& error, LogFile* log);
  void mark(const std::string& name, bool ok);
  void pause(std::chrono::milliseconds wait);
  // Returns once no hold is on (at once after a cancel).
  void wait_while_held();
  // Notes that an installer of `entry` starts, and that all of its packages are done.
  void note_started(const InstallSelectionEntry& entry);
  void note_finished(const InstallSelectionEntry& entry);
  // After a cancel: the "cancelled" line and what the run leaves, into the log.
  void log_cancelled_installation(LogFile* log);
  void log(const std::string& text, LogFile* file, Header header = Header::no);
  bool network_run() const;
  RunKind run_kind() const;

  // Set when the download thread of the current round has ended (at once in a local run).
  void set_download_done(bool done);
  void wait_download_done();

  PackageWorkHost host_;
  Options& options_;
  ConsoleLogger& logger_;
  WorkEvents& events_;
  CommandWatches& watches_;

  std::mutex done_mutex_;
  std::condition_variable done_changed_;
  bool download_done_ = true;

  std::mutex hold_mutex_;
  std::condition_variable hold_changed_;
  bool held_ = false;

  mutable std::mutex started_mutex_;
  std::vector<StartedProduct> started_;

  std::thread download_thread_;
  std::thread install_thread_;
};

}  // namespace velmor
