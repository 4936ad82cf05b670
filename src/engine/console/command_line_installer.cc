/*
 * Carries out a whole run on the console: it loads the catalogue and the installation record, then
 * either uninstalls or selects products, downloads them, installs them and writes the record. The
 * steps share their state through the options record, above all install_dict, which the selection
 * fills and the later steps walk. Directories are locked before anything in them is changed, and a
 * journal in the target run lets a stopped installation be taken up again. Failures travel as
 * exceptions up to run(), which logs them once and passes them on, while a stop signal ends the
 * process from its own handler.
 */
#include "engine/console/command_line_installer.h"

#include <algorithm>
#include <csignal>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <utility>

#include "engine/catalogue/product_names.h"
#include "engine/console/run_leftovers.h"
#include "engine/console/unfinished_product.h"
#include "engine/core/formatting.h"
#include "engine/core/message_catalogue.h"
#include "engine/core/run_kind.h"
#include "engine/files/disk_space.h"
#include "engine/files/file_utils.h"
#include "engine/files/path_check.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/files/program_folder.h"
#include "engine/inspect/inspector.h"
#include "engine/install/install_command.h"
#include "engine/install/installer_source_check.h"
#include "engine/install/prerequisite_install.h"
#include "engine/install/product_description.h"
#include "engine/install/registration.h"
#include "engine/log/sysinfo_header.h"
#include "engine/platform/download_file.h"
#include "engine/platform/link_check.h"
#include "engine/platform/stop_signals.h"
#include "engine/platform/permissions.h"
#include "engine/platform/remove_tree.h"
#include "engine/platform/run_attached.h"
#include "engine/platform/run_capture.h"
#include "engine/process/process_registry.h"
#include "engine/report/statistics_report.h"
#include "engine/util/text_util.h"
#include "engine/web/concurrent_download_step.h"
#include "engine/web/installer_cleanup.h"
#include "engine/web/start_download.h"
#include "engine/web/web_installer.h"

namespace velmor {

namespace {

namespace fs = std::filesystem;

// An absolute path, so the program found does not depend on PATH.
constexpr const char* LSOF = "/usr/sbin/lsof";

bool contains(const std::vector<std::string>& list, const std::string& key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// Empty words are kept: "a,,b" gives "a", "" and "b", and an empty text gives one empty word.
// Blanks stay too, so the caller trims.
std::vector<std::string> split_commas(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    words.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return words;
    start = comma + 1;
  }
}

std::string join_comma(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

// The download time as "1m 15s"; a download of less than a second reads "0s",
// not an empty text.
std::string download_duration_text(std::int64_t seconds) {
  const std::string text = format_time_seconds_hms_spaces(static_cast<double>(seconds));
  return text.empty() ? "0s" : text;
}

bool is_device_product(const std::string& key) { return key == "devices" || key == "devices_free"; }

// The last name of a directory path, separators at its end ignored.
std::string last_path_component(std::string path, const std::string& platform) {
  // On Windows both slashes separate names; elsewhere a backslash is an ordinary character of a
  // name. "/tmp/rel//" loses its final slashes and gives "rel"; a path without a separator is
  // returned whole.
  const char* separators = is_windows(platform) ? "/\\" : "/";
  while (path.size() > 1 && std::strchr(separators, path.back()) != nullptr) path.pop_back();
  const std::size_t cut = path.find_last_of(separators);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

namespace {

// The product installer on the console, and every registered child with the
// programs it started.
void kill_children() {
  // The attached product installer goes first, then the registered children. The snapshot is a
  // list of its own to walk, and each child is given the same 2000 ms limit.
  platform::kill_attached_program();
  for (const auto& child : PROCS.snapshot()) child->kill(std::chrono::milliseconds(2000));
}

// Stops the program for a signal that arrives once the run's installer is gone.
void stop_after_run(int signal_number) {
  kill_children();
  platform::exit_now(platform::stop_exit_status(signal_number));
}

}  // namespace

// The text starts with a line break for signals other than SIGINT, which has its own constant. The
// handler adds the final line break.
std::string stop_message(int signal_number) {
  if (signal_number == SIGINT) return INTERRUPT_MESSAGE;
  return std::string("\n") + platform::stop_signal_name(signal_number) + " received. Aborting ...";
}

// Writes straight to standard output instead of through the logger, since the signal may arrive in
// the middle of a run's step. The children are killed before the process ends, so that no product
// installer goes on without it, and the observer hears the same status that the process then ends
// with.
void CommandLineInstaller::signal_handler(int signal_number) {
  platform::write_to_stdout((stop_message(signal_number) + "\n").c_str());
  kill_children();
  const int status = platform::stop_exit_status(signal_number);
  if (observer_ != nullptr)
    observer_->run_stopped(status, std::string("stopped by ") + platform::stop_signal_name(signal_number));
  platform::exit_now(status);
}

CommandLineInstaller::CommandLineInstaller(Options& options, InstallerHost host, std::istream& in)
    : VelmorInstaller(options, std::move(host)),
      ui_(logger, options.force ? Forced::yes : Forced::no, in, terminal) {}

CommandLineInstaller::~CommandLineInstaller() {
  // The handler must not reach this object once it is gone.
  if (catch_interrupt && !is_windows(options.platform)) platform::watch_stop_signals(stop_after_run);
}

// The error is made with the log function, which is how log_once recognises it through error.log()
// and does not log it a second time.
void CommandLineInstaller::fail(const std::string& text) { throw InstallationError(text, log_function()); }

void CommandLineInstaller::log_once(const InstallationError& error) {
  // An error made with a log operation logged itself; one passed on with
  // `throw;` is the same object when it arrives here again.
  if (error.log() || &error == logged_error_) return;
  log(error.what());
  // Only the address is kept, for comparison; it is not used to reach the exception later.
  logged_error_ = &error;
}

// The text goes to the log at once and is also kept in warnings_, without the "Warning: " prefix.
void CommandLineInstaller::warn(const std::string& text) {
  logger.info("Warning: " + text, Header::no, logfile.get());
  warnings_.push_back(text);
}

int CommandLineInstaller::run() {
  // The lambda holds this object, so the destructor has to replace it under the same condition as
  // here.
  if (catch_interrupt && !is_windows(options.platform))
    platform::watch_stop_signals([this](int signal_number) { signal_handler(signal_number); });
  try {
    return run_steps();
  } catch (const InstallationError& e) {
    // A product installer that the stop handler killed reads as a failed
    // command; the handler is ending the run.
    platform::hold_if_stopping();
    log_once(e);
    throw;
  } catch (const std::exception& e) {
    platform::hold_if_stopping();
    // Exceptions of other kinds carry neither a log function nor the "Error: " prefix, so both are
    // supplied here before the exception is passed on.
    log(std::string("Error: ") + e.what());
    throw;
  }
}

// The lock is stored in a member, so it outlasts this call and covers the steps that follow. A
// directory that cannot be locked ends the run as an installation error.
void CommandLineInstaller::lock_directory(const std::string& dir) {
  try {
    locks_.push_back(platform::DirectoryLock::acquire(dir, platform::RUN_LOCK_PATIENCE));
  } catch (const platform::DirectoryLockError& e) {
    fail(e.what());
  }
}

// Needs temp_dir set and already narrowed by prepare(). The directory has to be put in order
// before the lock can be taken in it, and a refusal names --temp because another directory is the
// way out.
void CommandLineInstaller::prepare_download_dir() {
  const std::string dir = files().host_path(*options.temp_dir);
  try {
    platform::prepare_download_directory(dir);
  } catch (const platform::DownloadFileError& e) {
    fail(std::string(e.what()) + ". Remove it, or choose another directory with --temp.");
  }
  lock_directory(dir);
}

// Call this with the target locked: leftovers are deleted here, and without the lock they could
// belong to a run that is still going. The link check comes before anything is removed or written
// below the target.
void CommandLineInstaller::prepare_target() {
  const std::string installer_dir = join_path(options.platform, *options.target_dir, "installer");
  if (platform::is_link(files().host_path(installer_dir)))
    fail("The installer directory " + installer_dir +
         " is a link; the installation record and the installer copy are never written through a link. Remove "
         "the link and run the command again.");
  for (const std::string& path : remove_run_leftovers(files().host_path(*options.target_dir)))
    logger.info("Removed " + path + ", left behind by an interrupted run", Header::no, logfile.get());
}

// Returns 0 for a finished run and also for one the user declined; everything else leaves as an
// exception. The order matters: prepare() loads the catalogue the product checks read, the lock
// precedes changes to a directory, and the log file is opened before the selection, which already
// logs what it keeps from an earlier run.
int CommandLineInstaller::run_steps() {
  if (observer_ != nullptr) {
    observer_->run_started(options);
    observer_->phase_started(RunPhase::prepare);
  }
  logger.info("VELMOR SOFTWARE INSTALLER (version " + options.velmor_installer_version + ")", Header::yes);

  prepare();

  if (options.uninstall) {
    std::vector<std::string> list;
    for (const std::string& word : *options.uninstall)
      if (!trim(word).empty()) list.emplace_back(trim(word));
    // Passing true stops child products from being added: an uninstall takes the products named,
    // adjusted to the edition.
    validate_install_product_list(list, true);
    options.uninstall = list;
    lock_directory(files().host_path(*options.target_dir));
    prepare_target();
    execute_uninstall();
    return 0;
  }

  // The directory that is locked and holds the log file. A download-only run has no use for a
  // target, and a local installation may have no temp directory, so just the one needed is
  // dereferenced.
  const std::string& work_dir = options.download_only ? *options.temp_dir : *options.target_dir;
  if (options.download_only) {
    prepare_download_dir();
  } else {
    // A target the path check refuses is never created.
    check_installation_dir();
    try {
      create_dir(files().host_path(work_dir));
    } catch (const InstallationError& e) {
      // Thrown anew through fail() so that the error carries this run's log function.
      fail(e.error());
    }
    lock_directory(files().host_path(work_dir));
    prepare_target();
  }
  open_log_file(work_dir);

  options.install_dict.clear();
  // False means the user declined to go on, which is a normal end with status 0 and not an error.
  if (!check_install_product()) {
    stopped_by_user_ = true;
    logfile.reset();
    return 0;
  }
  log_sysinfo_header(logger, options, logfile.get(), os().system_description(), *doc);
  if (!options.no_space_check && !service_pack()) check_disk_space();

  // With several jobs, installing overlaps with downloading; otherwise all downloads finish before
  // the first product is installed. In both branches false without download_fail means a
  // download-only run that is done, so it falls through to the final line.
  if (downloads_at_once()) {
    if (download_and_install())
      post_install();
    else if (download_fail)
      fail("Some downloads have failed: " + download_failure_);
  } else if (do_downloads()) {
    logger.info("===> The installation is starting.\n", Header::no, logfile.get());
    install_with_diagnostics([this] { install(); });
    post_install();
  } else if (download_fail) {
    fail("Some downloads have failed: " + download_failure_);
  }
  logger.info("===> Finished.\n", Header::no, logfile.get());
  logfile.reset();
  return 0;
}

// Sets up what later steps rely on, in dependency order: the web installer before the catalogue,
// which a network run gets from it, and the catalogue before version and build, which are read
// from its first product. The result fields are reset here, so values of an earlier run do not
// reach this one's report.
void CommandLineInstaller::prepare() {
  web_installer = std::make_shared<WebInstaller>(options, host());
  load_catalogue();
  options.doc = doc;
  // A catalogue without products gives a null node, whose attributes read as empty text, so
  // version and build become empty instead of failing.
  const pugi::xml_node first_product = doc->get_product_nodes().empty() ? pugi::xml_node() : doc->get_product_nodes().front();
  options.version = first_product.attribute("version").value();
  options.build = first_product.attribute("build").value();
  options.is_install_complete = false;
  options.prereq_libs_32bit_is_installed = false;
  options.prereq_libs_64bit_is_installed = false;
  install_time = 0;
  download_time = 0;
  download_fail = false;
  required_reboot = false;

  config_data = std::make_unique<InstallationConfigData>(options, context());
  config_data->read_config_file();
  for (const std::string& problem : config_data->read_problems()) logger.debug("Installation record: " + problem);

  if (is_windows(options.platform)) options.program_folder = get_program_folder_name(options, os());
  // A command-line run's record stores the release's own directory: taken from
  // the record it is used as it is, never one level deeper at every run.
  const std::string release_dir = get_download_temp_dir(options);
  // Both tests are needed. With release directory R, "/tmp/x" becomes "/tmp/x/R" and is recorded
  // so; a later run that finds "/tmp/x/R" in the record leaves it alone. If "/tmp/x" is given
  // again, it differs from the record and is narrowed to the same "/tmp/x/R".
  const bool narrowed_in_record =
      options.temp_dir && config_data->get_config_data(SECTION, "temporary_dir") == options.temp_dir &&
      last_path_component(*options.temp_dir, options.platform) == release_dir;
  if (options.temp_dir && !options.temp_dir->empty() && !narrowed_in_record)
    options.temp_dir = join_path(options.platform, *options.temp_dir, release_dir);
}

// Chooses the catalogue by kind of run: an uninstall reads the copy kept in the target's installer
// directory, a local installation reads its source, and a network run asks the web installer. For
// an uninstall without a target, the parent of the program's directory is taken:
// "/opt/v/installer" gives "/opt/v". doc only points at the catalogue, so the object behind it
// must live as long as doc is used.
void CommandLineInstaller::load_catalogue() {
  if (options.uninstall) {
    if (!options.target_dir || options.target_dir->empty())
      options.target_dir = normalize_path(fs::path(options.exe_dir).parent_path().string(), options.platform);
    const std::string path = join_path(options.platform, join_path(options.platform, *options.target_dir, "installer"),
                                       "velmor_installer_" + options.platform + ".xml");
    if (!files().is_regular_file(path))
      fail(format_message_text(
          "Cannot find Velmor Installer XML file : %s \nPlease specify --target=INSTALL_DIR with valid install directory.",
          {path}));
    doc = &get_install_xml(path);
  } else if (options.local_install) {
    doc = &get_install_xml();
  } else {
    doc = &web_installer->get_install_xml();
  }
}

// The members change only after the file was opened, so a failure leaves any earlier log file and
// path in place.
void CommandLineInstaller::open_log_file(const std::string& dir) {
  const std::string path = join_path(options.platform, dir, get_installer_logfile(options));
  LogFile::Opened opened = LogFile::open(files().host_path(path));
  if (!opened.file) fail("Cannot open the installer log file " + path + ": " + opened.cause);
  logfile = std::move(opened.file);
  log_path_ = path;
}

// The downloader may not exist yet; one that does is given the observer as well. A null observer
// detaches both.
void CommandLineInstaller::set_observer(RunObserver* observer) {
  observer_ = observer;
  if (downloader) downloader->watcher = observer;
}

// Empty until prepare() has created the record object.
std::string CommandLineInstaller::record_path() const { return config_data ? config_data->written_path() : ""; }

// Adjusts the list in place to the edition and returns the same list. The steps depend on their
// order: the edition is settled first, child products are added for the names that remain, and the
// 64-bit entries are filtered last because the children may have brought them in.
std::vector<std::string>& CommandLineInstaller::validate_install_product_list(std::vector<std::string>& list,
                                                                             bool uninstall_list) {
  const bool full = options.install_full;
  // Without install_full the subscription names are swapped for the free ones, put at the front:
  // {lumetra, devices} becomes {devices_free, lumetra} here and {lumetra_free, devices_free} after
  // the next block. With install_full the free names are dropped and not replaced.
  if (contains(list, "devices_free") && full) {
    std::erase(list, "devices_free");
  } else if (contains(list, "devices") && !full) {
    std::erase(list, "devices");
    if (!contains(list, "devices_free")) list.insert(list.begin(), "devices_free");
  }
  if (contains(list, "lumetra_free") && full) {
    // With --all the list comes from the catalogue; when that has no lumetra, lumetra_free stays,
    // as dropping it would leave the list without a main product.
    if (!(options.install_all && !contains(list, "lumetra"))) std::erase(list, "lumetra_free");
  } else if (contains(list, "lumetra") && !full) {
    std::erase(list, "lumetra");
    if (!contains(list, "lumetra_free")) list.insert(list.begin(), "lumetra_free");
  }
  if (!options.install_all && !uninstall_list && doc != nullptr) {
    // The list grows while it is walked, so children of children are added too. For {A, B} where A
    // has the children c1 and c2, the result is {A, c1, c2, B}, and c1 is looked at next. Names
    // already present are skipped, which also brings the loop to an end if products refer to each
    // other.
    for (std::size_t i = 0; i < list.size(); ++i) {
      std::vector<std::string> children = doc->get_child_product_list(list[i]);
      std::reverse(children.begin(), children.end());  // the parser gives them last first
      std::size_t at = i + 1;
      for (const std::string& child : children) {
        if (contains(list, child)) continue;
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at++), child);
      }
    }
  }
  if (!full) std::erase(list, "lumetra_64bit");
  if (full) std::erase(list, "lumetra_free_64bit");
  if (options.exclude_lumetra_64bit) {
    std::erase(list, "lumetra_64bit");
    std::erase(list, "lumetra_free_64bit");
  }
  return list;
}

// An empty result means that no choice was made, and selection_entry then takes all packages. Call
// it with the list already adjusted to the edition, because the edition decides which titles are
// accepted.
std::vector<std::string> CommandLineInstaller::validate_device_family_list(const std::vector<std::string>& list) {
  if (!options.families) return {};
  if (!contains(list, "devices") && !contains(list, "devices_free"))
    fail("The --families option need to specify together with --install=lumetra or --install=devices");
  const bool subscription = contains(list, "devices");
  const std::string edition = subscription ? "Device Subscription Edition" : "Device Web Edition";
  std::vector<std::string> valid;
  for (const std::string& title : doc->get_packages_by_product(subscription ? "devices" : "devices_free"))
    valid.emplace_back(trim(title));
  std::vector<std::string> selected;
  for (const std::string& word : split_commas(*options.families)) {
    const std::string name(trim(word));
    // Names are compared exactly after trimming, including upper and lower case. The first unknown
    // name ends the run with the list of valid choices.
    if (!contains(valid, name))
      fail(format_message_text("%s not in the %s support list. %s support choices are: %s",
                               {name, edition, edition, join_comma(valid)}));
    selected.push_back(name);
  }
  return selected;
}

// The list is adjusted before its names are checked, so names removed or swapped for the edition
// are not looked up in the catalogue. An explicit list can become empty that way, for example when
// install_full drops a lone devices_free.
std::vector<std::string> CommandLineInstaller::select_products() {
  std::vector<std::string> list = options.install_all ? doc->get_product_list() : options.install;
  validate_install_product_list(list);
  if (list.empty()) fail("Please specify Tavrel products to install.");
  for (const std::string& key : list)
    if (!doc->get_product_node(key)) fail(format_message_text("%s is not a valid product.", {key}));
  selected_families_list = validate_device_family_list(list);
  return list;
}

// Turns the requested products into install_dict and settles what earlier runs left in the target.
// False is returned only when the user declines to apply a service pack again; other obstacles
// throw. Work of an interrupted run is sorted out first, because it decides whether existing
// products may be uninstalled.
bool CommandLineInstaller::check_install_product() {
  std::vector<std::string> list = select_products();

  resumed_.clear();
  if (!options.download_only) {
    // The journal is made for this target, platform, version and build. load() has to come before
    // the questions put to it below.
    journal_.emplace(context(), *options.target_dir, options.platform, options.version, options.build);
    std::vector<std::string> earlier = journal_->load();
    for (const std::string& key : list) {
      // A product whose marker is gone since (removed by hand) is installed again.
      if (!journal_->completed(key) || !files().exists(marker_of(key))) continue;
      resumed_.push_back(key);
      logger.info("Keeping " + key + ": an earlier run of this installation installed it", Header::no, logfile.get());
    }
    // What the stopped run finished outside this run's selection is recorded with
    // it, so that no installed product is left out of the record (and a later
    // uninstall finds it).
    // A product whose installer was stopped after it wrote its marker counts too.
    carried_.clear();
    // The product that was being installed joins the finished ones; the marker test in the loop
    // drops it again if its installer did not get that far.
    if (!journal_->started().empty()) earlier.push_back(journal_->started());
    for (const std::string& key : earlier) {
      if (contains(list, key) || !doc->get_product_node(key) || !files().exists(marker_of(key))) continue;
      carried_.push_back(key);
      journal_->note_completed(key);
      logger.info("Recording " + key + " as well: an earlier run of this installation installed it", Header::no,
                  logfile.get());
    }
    // One whose installer was stopped before it wrote its marker is not installed:
    // what it put in place goes, unless this run installs it again.
    const std::string unfinished = journal_->started();
    if (!unfinished.empty() && !contains(list, unfinished) && doc->get_product_node(unfinished) &&
        !files().exists(marker_of(unfinished)))
      remove_unfinished(unfinished);
    // update_mode is normally set by the automatic uninstall below, which a resumed run skips, so
    // the journal has to carry it over.
    if (journal_->found() && journal_->update_mode()) options.update_mode = true;
  }

  // A stopped run of this installation (its journal is there) already dealt with
  // what was in the target before it: everything of the list found there now is
  // its own work, kept when finished and installed again otherwise.
  if (!options.download_only && !service_pack() && !journal_->found()) {
    // The uninstaller gets its products through options.uninstall. This happens before the
    // selection is built, with true so that finding nothing to remove is no error.
    options.uninstall = list;
    execute_uninstall(true);
  }

  // Only downloading a service pack needs no installation to patch.
  const bool has_target = options.target_dir && !options.target_dir->empty();
  // The check may shorten the list, so it has to run before the selection is built from it.
  if (service_pack() && has_target && !check_service_pack(list)) return false;

  // The source and dependency checks that follow walk install_dict, so it must be filled by now.
  build_install_selection(list);
  if (const SourceCheckResult sources = check_sources(); !sources.ok) fail(sources.message);
  if (!options.download_only) {
    if (const SourceCheckResult result = check_dependencies(); !result.ok) fail(result.message);
  }
  return true;
}

// Returns the first product whose source is not in order. A network run has no source directory to
// check, and the default result counts as fine.
SourceCheckResult CommandLineInstaller::check_sources() const {
  if (!options.local_install) return {};
  for (const InstallSelectionEntry& entry : options.install_dict) {
    SourceCheckResult result = check_product_installer_source(files().host_path(options.installer_dir.value_or("")),
                                                              options.platform, entry.product, entry.title,
                                                              entry.packages_name);
    if (!result.ok) return result;
  }
  return {};
}

// Without a main product in the selection both its key and its title are passed on empty. Needs
// the target directory set and build_install_selection done.
SourceCheckResult CommandLineInstaller::check_dependencies() const {
  const std::string title =
      selected_main_product_.empty() ? "" : doc->get_product_desc_name(selected_main_product_).value_or("");
  return check_install_dir_for_dependency_product(options.install_dict, selected_main_product_, title,
                                                  files().host_path(*options.target_dir));
}

// Reduces the list to products that are installed in the target, since a patch needs something to
// patch. Returns false only if the user declines to patch again; a list with nothing left ends the
// run.
bool CommandLineInstaller::check_service_pack(std::vector<std::string>& list) {
  const std::string& target = *options.target_dir;
  std::vector<std::string> kept;
  std::vector<std::string> patched;
  for (const std::string& key : list) {
    const std::string install_dir =
        join_install_path(options.platform, target, get_product_install_dir(key, options.platform));
    if (!files().exists(marker_of(key))) continue;
    // A web edition is recognised by its hidden file in the product's directory. Answering no ends
    // the run; otherwise lumetra is left out and the remaining products are still patched.
    if (key == "lumetra" &&
        files().exists(join_install_path(options.platform, install_dir, get_web_edition_hidden_file(options.platform)))) {
      if (ask_message(ui_, "unsupported_sp_install", {}, Answer::yes) == Answer::no)
        fail("Cannot install Service Pack patch on top of an Lumetra Web Edition, terminating process.");
      continue;
    }
    kept.push_back(key);
    // For version 9.1 the file looked for is ".9.1_installed"; its presence means the product
    // already has this version, and one question below covers all such products.
    if (files().exists(join_install_path(options.platform, install_dir, "." + options.version + "_installed")))
      patched.push_back(key);
  }
  if (kept.empty()) fail(format_message("invalid_sp_install_directory"));
  list = kept;
  if (!patched.empty()) {
    const Answer answer =
        ask_message(ui_, "reinstall_service_pack",
                    {concatenate_product_name(*doc, patched), target, options.version, options.version}, Answer::yes,
                    WhenForced::answer_yes, YesNoSuffix::hidden);
    if (answer == Answer::no) return false;
  }
  return true;
}

// Appends to install_dict, which run_steps() empties beforehand; without that, products of an
// earlier selection would stay in it. The main product is remembered for the dependency check.
void CommandLineInstaller::build_install_selection(const std::vector<std::string>& list) {
  selected_main_product_.clear();
  for (const std::string& key : list) {
    if (key == "lumetra" || key == "lumetra_free") selected_main_product_ = key;
    options.install_dict.push_back(selection_entry(key));
  }
}

// Builds one entry from the catalogue. packages and packages_name are filled together, so the same
// index refers to the same package in both; install_products() relies on that.
InstallSelectionEntry CommandLineInstaller::selection_entry(const std::string& key) const {
  const pugi::xml_node product = doc->get_product_node(key);
  InstallSelectionEntry entry;
  entry.product = key;
  entry.title = product.attribute("name").value();
  entry.instanceguid = doc->get_element_value(product, "instanceguid").value_or("");
  for (const pugi::xml_node package : doc->get_element_node(product, "package")) {
    const std::string title(trim(doc->get_element_value(package, "title").value_or("")));
    // The family choice narrows device products only; packages of other products are taken
    // whatever their title.
    if (is_device_product(key) && !selected_families_list.empty() && !contains(selected_families_list, title))
      continue;
    entry.packages.push_back(package);
    entry.packages_name.push_back(title);
  }
  return entry;
}

// On Windows this just warns and leaves the journal as it is. Elsewhere the product's files are
// removed, and a failed removal ends the run rather than installing over a half-finished product.
void CommandLineInstaller::remove_unfinished(const std::string& key) {
  const std::string dir = join_install_path(options.platform, *options.target_dir,
                                            get_product_install_dir(key, options.platform));
  if (is_windows(options.platform)) {
    // Its own uninstaller is found through the marker it never wrote.
    warn("The installer of " + key + " was stopped by an earlier run before it finished; what it installed below '" +
         dir + "' is not recorded: install " + key + " again, or remove it.");
    return;
  }
  if (auto failure = remove_unfinished_product(options, key, journal_->path(), logger, logfile.get(),
                                               UninstallHost{context(), &ui_, nullptr}))
    fail(*failure + "\nPlease remove '" + dir + "' manually or select a different target install directory.");
  // Forgotten only after the removal succeeded, so that a run stopped before this point finds the
  // product again and repeats the removal.
  journal_->forget_started();
}

// The marker is the entry in the target named by the product's instanceguid; its existence is what
// the resume and service pack checks take as "installed". Without a target the path is empty.
std::string CommandLineInstaller::marker_of(const std::string& key) const {
  if (!options.target_dir || options.target_dir->empty()) return "";
  return join_install_path(options.platform, *options.target_dir,
                           doc->get_element_value(doc->get_product_node(key), "instanceguid").value_or(""));
}

// None means the path is acceptable; otherwise the text explains the refusal. The target must be
// set.
std::optional<std::string> CommandLineInstaller::target_path_problem() const {
  const PathCheckResult result = check_path_name(*options.target_dir, options.platform);
  if (result.valid) return std::nullopt;
  return format_message(*result.message_key, result.args);
}

void CommandLineInstaller::check_installation_dir() {
  if (std::optional<std::string> problem = target_path_problem()) fail(*problem);
}

// Looks at three limits and returns the first one missed: room for the downloads, room for
// downloads and installation together when both lie on one drive, and room for the installation in
// the target. None means there is enough.
std::optional<DiskSpaceShortage> CommandLineInstaller::find_disk_space_shortage() const {
  const std::uint64_t download_size = calculate_download_size();
  const std::uint64_t install_size = calculate_install_size();
  if (network_install()) {
    const std::string& temp = *options.temp_dir;
    const std::uint64_t temp_free = get_free_disk_space(temp, context());
    if (temp_free < download_size)
      return DiskSpaceShortage{
          format_message_text("not enough disk space to download selected items into '%s'.\n", {temp}),
          download_size, temp_free};
    if (!options.download_only) {
      std::string temp_drive = get_drive(temp, options.platform);
      std::string target_drive = get_drive(*options.target_dir, options.platform);
      // Drive names on Windows ignore case, so "C:" and "c:" must compare equal.
      if (is_windows(options.platform)) {
        temp_drive = to_lower_ascii(temp_drive);
        target_drive = to_lower_ascii(target_drive);
      }
      // Each size may fit alone while the sum does not: 2 GB of downloads and 5 GB of installation
      // pass separately with 6 GB free, but need 7 GB on a shared drive.
      if (temp_drive == target_drive && temp_free < download_size + install_size)
        return DiskSpaceShortage{
            format_message_text("Error : Not enough disk space to download and install selected items into '%s' "
                                "drive.\n",
                                {get_drive(temp, options.platform)}),
            download_size + install_size, temp_free};
    }
  }
  // Also done for a network run, where it covers a target on another drive than the downloads.
  if (!options.download_only) {
    const std::uint64_t target_free = get_free_disk_space(*options.target_dir, context());
    if (target_free < install_size)
      return DiskSpaceShortage{
          format_message_text("Error : Not enough disk space to install selected items into '%s'.\n",
                              {*options.target_dir}),
          install_size, target_free};
  }
  return std::nullopt;
}

std::string DiskSpaceShortage::message() const {
  return text + format_message_text("Required disk space : %s bytes\n", {format_bytes(required)}) +
         format_message_text("Available disk space : %s bytes", {format_bytes(available)});
}

// Throws InstallationFailure and not the plain error, so run_front_end() also reports the shortage
// to the statistics.
void CommandLineInstaller::check_disk_space() {
  if (std::optional<DiskSpaceShortage> shortage = find_disk_space_shortage())
    throw InstallationFailure(shortage->message(), log_function());
}

// True means the installation can start. False has two meanings, told apart by download_fail: set,
// the downloads failed; not set, a download-only run has finished.
bool CommandLineInstaller::do_downloads() {
  if (options.local_install) return true;
  if (observer_ != nullptr) observer_->phase_started(RunPhase::download);
  // A download-only run prepared and locked this directory in run_steps() already, before opening
  // its log file there.
  if (!options.download_only) prepare_download_dir();
  logger.info("\n===> The downloads are starting.\n", Header::no, logfile.get());
  if (!start_download(*this, &download_failure_)) {
    download_fail = true;
    logger.info("\n===> Some downloads have failed. Aborting installation.\n", Header::no, logfile.get());
    return false;
  }
  logger.info(format_message_text("\n===> Downloads have completed in %s.\n",
                                  {download_duration_text(download_time)}),
              Header::no, logfile.get());
  if (options.download_only) {
    finish_download_only();
    return false;
  }
  return true;
}

// Leaves the temp directory usable as a local source and prints the command that installs from it.
// A description that cannot be written is only a warning, since the downloads themselves are
// complete.
void CommandLineInstaller::finish_download_only() {
  {
    // The descriptions a local source carries, so that the command below finds
    // the downloads complete.
    for (const InstallSelectionEntry& entry : options.install_dict) {
      if (is_device_product(entry.product)) continue;
      const std::string error = write_product_description(*doc, files().host_path(*options.temp_dir),
                                                          options.platform, entry.product);
      if (!error.empty()) logger.info("Warning: " + error, Header::no, logfile.get());
    }
    std::string words;
    // Builds one option for each product, such as "--install=lumetra --install=devices ".
    for (const std::string& key : get_install_product_list(options.install_dict)) words += "--install=" + key + " ";
    logger.info("You can complete the installation by executing:\n", Header::no, logfile.get());
    logger.info(format_message_text("  > velmor_installer_cmd --target=TARGET --source=%s %s\n",
                                    {normalize_path(*options.temp_dir, options.platform), words}),
                Header::no, logfile.get());
  }
}

bool CommandLineInstaller::downloads_at_once() const { return options.jobs > 1 && !options.local_install; }

// Downloads with several jobs while products are installed one after another. True means that all
// downloads and all products are done; false is a failure if download_fail is set, and otherwise
// the end of a download-only run.
bool CommandLineInstaller::download_and_install() {
  if (observer_ != nullptr) observer_->phase_started(RunPhase::download);
  logger.info("\n===> The downloads are starting.\n", Header::no, logfile.get());
  ConcurrentDownloadStep step(*this, options.jobs, observer_);
  step.start();
  // Shared by both ways to fail; it returns false so that the callers can return its result
  // directly.
  const auto failed = [&] {
    download_fail = true;
    download_failure_ = step.failures();
    logger.info("\n===> Some downloads have failed. Aborting installation.\n", Header::no, logfile.get());
    return false;
  };
  if (options.download_only) {
    if (!step.finish()) return failed();
    finish_download_only();
    return false;
  }
  logger.info("===> The installation is starting.\n", Header::no, logfile.get());
  // Each product waits for its own files; the products before it are installed
  // by then, since they run in order. A failed download lets the running
  // installer finish, then ends the run.
  bool installed = false;
  install_with_diagnostics([&] {
    // The meter is off while a product installer writes to the console and comes back after each
    // product. If a product's files do not arrive, install_products() returns false and installed
    // stays false.
    installed = install_products(
        [&](const std::string& product) {
          const bool ready = step.wait_for(product) == ConcurrentDownloadStep::ProductState::ready;
          step.show_meter(false);  // the product installer writes to the console
          return ready;
        },
        [&] { step.show_meter(true); });
  });
  step.show_meter(false);
  // finish() stands first so that it is called even when the installation stopped early; with the
  // operands swapped, the downloads would not be brought to an end before the failures are
  // collected.
  if (!step.finish() || !installed) return failed();
  return true;
}

// Does nothing outside debug runs or where lsof cannot be executed. Of its output only the lines
// that end in "install" are logged.
void CommandLineInstaller::log_open_files() {
  if (!options.debug || !platform::is_executable_file(LSOF)) return;
  const platform::CapturedRun run = platform::run_and_capture({LSOF});
  std::size_t start = 0;
  const std::string& out = run.out;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    // The last line may lack a line break and then runs to the end of the text.
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    // The length test comes first because size() is unsigned: for a shorter line, subtracting 7
    // would wrap round to a huge position.
    if (line.size() >= 7 && line.compare(line.size() - 7, 7, "install") == 0)
      logger.info("LSOF: " + line, Header::no, logfile.get());
    start = end + 1;
  }
}

// The files are all in place here, so there is nothing to wait for and nobody to tell after each
// product.
void CommandLineInstaller::install() { install_products(nullptr, nullptr); }

// Installs the selection in order, keeping journal and observer up to date. `ready` is asked
// before a product starts, and its refusal is the only way to false; `installed` is called after
// each finished product. Both may be empty. After a refusal or an exception is_install_complete is
// not set, which keeps post_install() from recording the run.
bool CommandLineInstaller::install_products(const std::function<bool(const std::string&)>& ready,
                                            const std::function<void()>& installed) {
  const double start = context().seconds();
  if (observer_ != nullptr) observer_->phase_started(RunPhase::install);
  // Saved before the first product so that a run stopped right away can be recognised. A journal
  // that cannot be written costs the ability to resume, not the installation, so it is just a
  // warning here and below.
  if (journal_) {
    const std::string error = journal_->save(options.update_mode);
    if (!error.empty()) logger.info("Warning: " + error, Header::no, logfile.get());
  }
  for (const InstallSelectionEntry& entry : options.install_dict) {
    // Skipped before `ready` is asked, so a product that is already installed does not wait for
    // downloads.
    if (contains(resumed_, entry.product)) {
      logger.info("Skipping " + entry.product + ": already installed by an earlier run", Header::yes, logfile.get());
      if (observer_ != nullptr)
        observer_->product_install_finished(entry.product, StepResult::skipped, "already installed by an earlier run");
      continue;
    }
    if (ready && !ready(entry.product)) return false;
    logger.info("Installing " + entry.product + "...", Header::yes, logfile.get());
    if (journal_) {
      // Marked before the first installer command runs; if the run is stopped from here on, the
      // next one knows which product may be half installed.
      const std::string error = journal_->mark_started(entry.product, options.update_mode);
      if (!error.empty()) logger.info("Warning: " + error, Header::no, logfile.get());
    }
    if (observer_ != nullptr) observer_->product_install_started(entry.product, entry.title);
    std::size_t index = 0;
    for (const pugi::xml_node package : entry.packages) {
      const std::string title = index < entry.packages_name.size() ? entry.packages_name[index] : "";
      ++index;
      if (observer_ != nullptr) observer_->package_install_started(entry.product, title);
      StepResult result = StepResult::failed;
      try {
        result = install_package(entry, package);
      } catch (const InstallationError& e) {
        // The package and its product are both reported as failed before the exception leaves,
        // because the regular reports below are not reached.
        if (observer_ != nullptr) {
          observer_->package_install_finished(entry.product, title, StepResult::failed, e.error());
          observer_->product_install_finished(entry.product, StepResult::failed, e.error());
        }
        throw;
      }
      if (observer_ != nullptr)
        observer_->package_install_finished(entry.product, title, result,
                                            result == StepResult::ok ? "" : "no installer command for this platform");
    }
    if (is_windows(options.platform)) {
      // A ".reboot" file in the product's directory asks for a restart. It is removed once seen,
      // so that a later run does not take it for its own.
      const std::string reboot = join_install_path(options.platform, get_install_dir(options, entry.product), ".reboot");
      if (files().exists(reboot)) {
        required_reboot = true;
        velmor::remove(files().host_path(reboot));
      }
    }
    if (journal_) {
      // Only after the last package, so that a product stopped between two packages still counts
      // as unfinished.
      const std::string error = journal_->mark_completed(entry.product, options.update_mode);
      if (!error.empty()) logger.info("Warning: " + error, Header::no, logfile.get());
    }
    if (observer_ != nullptr) observer_->product_install_finished(entry.product, StepResult::ok, "");
    if (installed) installed();
  }
  // Whole seconds, rounded down, for the success report. With concurrent downloads this includes
  // the time spent waiting for files.
  install_time = static_cast<std::int64_t>(std::floor(context().seconds() - start));
  options.is_install_complete = true;
  return true;
}

// A package without a command for this platform is skipped, not failed. Commands run in the order
// given, after the prerequisites; an exception from one of them leaves the remaining ones undone.
StepResult CommandLineInstaller::install_package(const InstallSelectionEntry& entry, pugi::xml_node package) {
  const std::optional<PackageCommands> commands =
      get_install_command(options, *doc, package, entry.product, ShortcutWanted::no, std::nullopt, context());
  if (!commands) return StepResult::skipped;
  if (!service_pack()) {
    // A failed prerequisite does not stop the package; its result only decides what is logged
    // here.
    const PrerequisiteResult prereq =
        install_prereq_libs_package(options, logger, logfile.get(), commands->prereq_libs, entry.title);
    // A failure's message is logged by the step itself.
    if (prereq.ok && !prereq.message.empty()) logger.info(prereq.message, Header::no, logfile.get());
  }
  for (const InstallCommand& command : commands->commands) {
    if (command.format == "exe") log_open_files();
    execute_command(command.command, command.argv);
  }
  return StepResult::ok;
}

// True only if the archive exists afterwards. Exceptions end here, since this also runs while
// another error is being handled and must not replace it.
bool CommandLineInstaller::run_inspector() {
  try {
    Inspector inspector(options);
    inspector.inspect();
    return files().is_regular_file(inspector.zip_file());
  } catch (const std::exception& e) {
    logger.debug(std::string("The inspector did not run: ") + e.what(), Header::no, logfile.get());
    return false;
  }
}

// Runs the installation and, if it fails, tries to collect the diagnostics archive. Without an
// archive the original error goes on unchanged; with one, a new error is thrown whose text also
// says where the archive lies.
void CommandLineInstaller::install_with_diagnostics(const std::function<void()>& installation) {
  try {
    installation();
  } catch (const InstallationError& e) {
    platform::hold_if_stopping();
    log_once(e);
    // Support needs the diagnostics of a failed installation most of all.
    if (!run_inspector()) throw;
    const std::string note = "The diagnostics archive for support is " +
                             join_path(options.platform, *options.target_dir, std::string(INSPECTOR_LOG) + ".zip");
    logger.info(note, Header::no, logfile.get());
    const std::string text = e.error() + "\n" + note;
    // Both lines are in the log already, so the new error's creation logs
    // nothing; what is logged through it later (the failure report's outcome)
    // goes to the log as usual.
    auto created = std::make_shared<bool>(false);
    // exchange() returns the old value: the first call finds false, sets true and logs nothing,
    // and later calls find true and log. The flag is shared through a pointer because copies of
    // the function must see the same state.
    const LogFunction logged = [this, created](const std::string& line) {
      if (std::exchange(*created, true)) log(line);
    };
    // The more specific type is kept, because run_front_end() reports only an InstallationFailure
    // to the statistics.
    if (dynamic_cast<const InstallationFailure*>(&e) != nullptr) throw InstallationFailure(text, logged);
    throw InstallationError(text, logged);
  }
}

// Finishes a run after its products are installed: diagnostics, registration, the installer copy,
// the record, the report, and then the clean-up and restart question. The result of the inspector
// is not needed here, so a missing archive changes nothing.
void CommandLineInstaller::post_install() {
  if (observer_ != nullptr) observer_->phase_started(RunPhase::finish);
  logger.info("Finishing installation ...", Header::no, logfile.get());
  run_inspector();
  if (options.is_install_complete) {
    // An update skips the registration, as does skip_lureg; the installer copy and the record are
    // still made.
    if (!options.update_mode && !options.skip_lureg) {
      Lureg lureg(options, logger, logfile.get(), Dialogs::none, nullptr,
                  os().is_64bit() ? SystemWidth::bits64 : SystemWidth::bits32);
      lureg.register_installation();
      lureg.install_jtag_server();
    }
    copy_installer();
    // Added only now, after the installation loop, so that these products are recorded without
    // being installed again. It must come before the merge, which may have to join one of them
    // with another entry.
    for (const std::string& key : carried_) options.install_dict.push_back(selection_entry(key));
    merge_64bit_entry();
    write_record();
  }
  report_success();
  // Only now: the report's data lies in the temporary directory.
  if (network_install() && options.remove_temp && options.temp_dir) {
    if (velmor::remove(files().host_path(*options.temp_dir)) != 0)
      logger.info(format_message_text("Warning: Failed to remove saved installation files under '%s'.",
                                      {*options.temp_dir}),
                  Header::no, logfile.get());
  }
  if (required_reboot) ask_reboot();
}

// The record knows the 64-bit package set as part of lumetra. {lumetra [a], devices, lumetra_64bit
// [b]} becomes {devices, lumetra [a, b]}. Entries are copied before they are erased, and the main
// entry is searched for afterwards, because erasing from the selection can invalidate iterators.
void CommandLineInstaller::merge_64bit_entry() {
  InstallSelection& selection = options.install_dict;
  auto find = [&](const std::string& key) {
    return std::find_if(selection.begin(), selection.end(), [&](const auto& e) { return e.product == key; });
  };
  auto wide = find("lumetra_64bit");
  if (wide == selection.end()) return;
  InstallSelectionEntry wide_entry = *wide;
  selection.erase(wide);
  auto main = find("lumetra");
  if (main != selection.end()) {
    InstallSelectionEntry merged = *main;
    selection.erase(main);
    merged.packages.insert(merged.packages.end(), wide_entry.packages.begin(), wide_entry.packages.end());
    merged.packages_name.insert(merged.packages_name.end(), wide_entry.packages_name.begin(),
                                wide_entry.packages_name.end());
    selection.push_back(std::move(merged));
  } else {
    // The 64-bit set was installed without lumetra in this run, so its entry takes the lumetra
    // name and the record is written as an update.
    wide_entry.product = "lumetra";
    selection.push_back(std::move(wide_entry));
    options.update_mode = true;
  }
}

// The journal is removed only after the record was written. Until then it is what tells a repeated
// run which products are already in place.
void CommandLineInstaller::write_record() {
  config_data->set_installation_settings();
  config_data->set_installed_component_settings();
  if (!config_data->write_config_file()) {
    // The products are installed; the run finishes. The resume journal stays,
    // so the same command again writes the record without installing anything.
    warn("The installation record could not be written: " + config_data->write_error() +
         ". Run the same command again to write it.");
    return;
  }
  if (journal_) {
    const std::string error = journal_->remove();
    if (!error.empty()) logger.info("Warning: " + error, Header::no, logfile.get());
  }
}

void CommandLineInstaller::report_success() {
  // The outcome is only logged; a report that fails does not change the result of the
  // installation.
  const ReportResult result = web_installer->report_success(doc, install_time, download_time);
  if (result.success && options.allow_feedback)
    logger.info(std::string("*** Reported success to ") + REPORTING_SITE_NAME, Header::no, logfile.get());
  else
    logger.info(result.text, Header::no, logfile.get());
}

void CommandLineInstaller::ask_reboot() {
  // Any answer but yes leaves the computer running. A refused restart is logged and does not fail
  // the run.
  if (ask_message(ui_, "required_reboot", {}, Answer::no, WhenForced::ask) != Answer::yes) return;
  if (const std::optional<std::string> refusal = os().restart(platform::RestartRequest{}))
    logger.info("Error: the computer could not be restarted: " + *refusal, Header::no, logfile.get());
}

// Serves both the uninstall asked for by the user and the automatic one before an installation.
// The automatic one returns quietly when nothing is installed, and after a removal turns the run
// into an update. A failed uninstall ends the run in either case.
void CommandLineInstaller::execute_uninstall(bool auto_uninstall) {
  UninstallHost host{context(), &ui_, nullptr};
  UninstallerWrapper wrapper(options, *options.target_dir, logger, logfile.get(), FrontEnd::command_line, this, host);
  if (auto_uninstall && wrapper.get_existing_install_product().empty()) return;
  const auto [ok, text] = wrapper.run_command_line_uninstall(auto_uninstall);
  if (!ok) fail(text);
  if (auto_uninstall) {
    options.update_mode = true;
    if (is_windows(options.platform)) {
      // The program folder is taken from the record of the installation just replaced, so that the
      // update keeps using it.
      const auto folder = config_data->get_config_data(SECTION, "program_folder");
      options.program_folder = folder;
    }
  }
}

// Without a record from the caller, the run's own is used, so prepare() must have created it by
// then.
void CommandLineInstaller::cleanup_installer_dir(const std::string& target_dir, const InstallationConfigData* record) {
  velmor::cleanup_installer_dir(*this, target_dir, record ? *record : *config_data);
}

}  // namespace velmor
