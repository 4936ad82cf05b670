#pragma once

#include <cstdint>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/console/console_user_interface.h"
#include "engine/console/resume_journal.h"
#include "engine/console/run_observer.h"
#include "engine/install/installer_source_check.h"
#include "engine/install/velmor_installer.h"
#include "engine/platform/directory_lock.h"
#include "engine/record/installation_record.h"
#include "engine/uninstall/uninstaller_wrapper.h"

namespace velmor {

// Free space that does not suffice for a run: the installer's own text naming the
// directory or drive, and the byte counts.
struct DiskSpaceShortage {
  std::string text;
  std::uint64_t required = 0;
  std::uint64_t available = 0;
  // The text followed by the required and available space, as the run fails with.
  std::string message() const;
};

// The message printed when Ctrl+C ends a command-line run.
inline constexpr const char* INTERRUPT_MESSAGE = "\nCtrl+C pressed. Aborting ...";

// The message printed when a signal ends a command-line run: INTERRUPT_MESSAGE
// for Ctrl+C, the same words naming SIGTERM or SIGHUP for those.
std::string stop_message(int signal_number);

// The command-line front-end: installs the selected products into a target
// directory without any window, from a local source or after downloading the
// installers; it can also only download, apply a service pack or uninstall.
// Questions go to the console (" [y/n]"); `--force` answers them in advance and a
// closed standard input answers "no".
//
// A run that is stopped at any moment and started again with the same command
// finishes the installation: downloads resume from the bytes on disk, the
// products a stopped run finished are kept (the resume journal in the target
// directory names them) and the installation record is only ever replaced whole.
class CommandLineInstaller : public VelmorInstaller, public UninstallParent {
 public:
  // `in` answers the questions.
  explicit CommandLineInstaller(Options& options, InstallerHost host = {}, std::istream& in = std::cin);
  ~CommandLineInstaller() override;

  // The whole run; 0 when it ends normally. Every error is raised as
  // InstallationError or InstallationFailure and is in the installer log once
  // (when the log is open); a failed download is such an error. A failed
  // installation runs the inspector first, and its error says where the archive
  // is. INT, TERM and HUP end the run through signal_handler(). Two runs never
  // work on the same installation or download directory at once: the second
  // waits a few seconds for the first, then fails naming it.
  int run();

  // The steps of the run, public for the tests and the preflight check.
  // Everything the run needs before it acts: the web installer, the catalogue
  // (fetched for a network run), the release fields, the installation record
  // beside the installer, the program folder and the download subdirectory.
  // Writes nothing.
  void prepare();
  // The validated product list of `--all` or `--install`, with the families
  // checked into `selected_families_list`; raises for an empty list, an unknown
  // product or a family that is not offered.
  std::vector<std::string> select_products();
  // Fills the install selection for `list` (no checks).
  void build_install_selection(const std::vector<std::string>& list);
  // The install selection entry of one product: all its packages, of a device
  // product those of the selected families.
  InstallSelectionEntry selection_entry(const std::string& key) const;
  // The first product of the selection whose installer files a local source
  // lacks; passes for a network run.
  SourceCheckResult check_sources() const;
  // Whether the dependent products of the selection meet the main product.
  SourceCheckResult check_dependencies() const;
  // The path check's message for the target directory; none when it is usable.
  std::optional<std::string> target_path_problem() const;
  // The first directory or drive without room for the selection; none when all fit.
  std::optional<DiskSpaceShortage> find_disk_space_shortage() const;
  bool network_install() const { return !options.local_install; }
  bool service_pack() const { return options.is_service_pack && !options.is_service_pack->empty(); }
  bool do_downloads();
  // Whether the run downloads several files at once (`--jobs` above 1 over the
  // network) and installs each product as soon as its files are in.
  bool downloads_at_once() const;
  // The downloads and the installation of such a run; true when both are done
  // and the completion is to follow. A failed download ends the run as
  // do_downloads does, once the running product installer has finished.
  bool download_and_install();
  std::vector<std::string>& validate_install_product_list(std::vector<std::string>& list,
                                                          bool uninstall_list = false);
  std::vector<std::string> validate_device_family_list(const std::vector<std::string>& list);
  // False when the user chose to stop (the run then ends with status 0).
  bool check_install_product();
  void check_installation_dir();
  void check_disk_space();
  void execute_uninstall(bool auto_uninstall = false);
  void install();
  void post_install();

  // UninstallParent: after a complete uninstallation.
  void cleanup_installer_dir(const std::string& target_dir, const InstallationConfigData* record) override;

  // Hears every event of the run (and of its downloads); none by default. Not owned.
  void set_observer(RunObserver* observer);
  // The installer log of the run, once opened; empty before.
  const std::string& log_path() const { return log_path_; }
  // The installation record the run wrote; empty when it wrote none.
  std::string record_path() const;
  // Whether the user chose to stop (the service-pack question answered "n").
  bool stopped_by_user() const { return stopped_by_user_; }
  // What went wrong without failing the run (a record that could not be
  // written), in order; each was logged as "Warning: " and the text.
  const std::vector<std::string>& warnings() const { return warnings_; }

  // Whether INT, TERM and HUP are caught (Linux only); tests running many
  // installers in one process leave it off.
  bool catch_interrupt = true;

  // The stop handler of the run, on the thread that took the signal: prints
  // stop_message(), kills the product installer on the console and every
  // registered child with the programs they started, ends the status output
  // and ends the program with status 128 + `signal_number`. Downloaded bytes
  // stay on disk for the next run, and the record is never half-written (it is
  // replaced whole).
  [[noreturn]] void signal_handler(int signal_number);

  std::unique_ptr<InstallationConfigData> config_data;
  std::int64_t install_time = 0;
  bool download_fail = false;
  bool required_reboot = false;
  std::vector<std::string> selected_families_list;

 private:
  // Raises an InstallationError (logged) with `text`.
  [[noreturn]] void fail(const std::string& text);
  int run_steps();
  void load_catalogue();
  // Logs an error that ends the run unless it has been logged already.
  void log_once(const InstallationError& error);
  void warn(const std::string& text);
  // Takes the run's lock on `dir` (a directory of this machine's disk).
  void lock_directory(const std::string& dir);
  // Creates (for this user only) and checks the release's download directory,
  // and locks it.
  void prepare_download_dir();
  // Refuses an installation whose "installer" directory is a link, and removes
  // what killed runs left in it.
  void prepare_target();
  // Runs the inspector on the target; whether it wrote its archive.
  bool run_inspector();
  // Runs `installation` (the product installers), with the inspector run after a
  // failure whose text then says where the archive is.
  void install_with_diagnostics(const std::function<void()>& installation);
  void open_log_file(const std::string& dir);
  void log_open_files();
  // After a download-only run: the products' descriptions and the command that installs them.
  void finish_download_only();
  // install(), with `ready` asked before each product (false stops the
  // installation and answers false) and `installed` told after each.
  bool install_products(const std::function<bool(const std::string&)>& ready, const std::function<void()>& installed);
  bool check_service_pack(std::vector<std::string>& list);
  // Runs one package's prerequisites and installer commands; skipped when the
  // package has no command for this platform.
  StepResult install_package(const InstallSelectionEntry& entry, pugi::xml_node package);
  void merge_64bit_entry();
  // The product's marker file below the target; empty without a target.
  std::string marker_of(const std::string& key) const;
  // Removes what a stopped run's installer of `key` put in place before it was
  // stopped short of its marker (on Windows, only says so); fails when that
  // cannot be removed.
  void remove_unfinished(const std::string& key);
  void write_record();
  void report_success();
  void ask_reboot();

  ConsoleUserInterface ui_;
  RunObserver* observer_ = nullptr;
  std::string log_path_;
  bool stopped_by_user_ = false;
  std::vector<std::string> warnings_;
  std::string download_failure_;  // why the download step failed
  const InstallationError* logged_error_ = nullptr;  // the error that log_once() logged
  std::vector<std::unique_ptr<platform::DirectoryLock>> locks_;
  std::optional<ResumeJournal> journal_;
  std::vector<std::string> resumed_;  // products a stopped run of this installation finished
  // Products a stopped run of this installation finished that this run does not
  // select: recorded with this run's products, not installed again.
  std::vector<std::string> carried_;
  std::string selected_main_product_;
};

}  // namespace velmor
