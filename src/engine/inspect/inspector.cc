/*
 * Gathers diagnostics about an installation into text files in one log folder, packs them into a
 * zip archive beside it and deletes the folder. The constructor fixes the paths and opens the
 * debug log; inspect() then runs the listings in turn, closes that log and archives the result.
 * Most listings write a section header through debug_header and then reopen the same file to
 * append their content. Running stand-alone makes the class stricter: several failures that are
 * otherwise tolerated throw.
 */
#include "engine/inspect/inspector.h"

#include <cstring>
#include <filesystem>

#include "engine/platform/remove_tree.h"
#include "engine/inspect/diagnostics_archive.h"
#include "engine/inspect/directory_listing.h"
#include "engine/inspect/listing_format.h"
#include "engine/platform/environment.h"

namespace velmor {
namespace {

namespace fs = std::filesystem;

std::string join(const std::string& dir, const std::string& name) { return (fs::path(dir) / name).string(); }

// An error while examining the path counts as not being a directory.
bool is_directory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

// Platform names starting with "win" become "windows" and others "linux"; the result selects the
// commands and the name of the installer folder. The mask is built from the proxy password option.
Inspector::Inspector(const Options& options, std::unique_ptr<ListingCommands> commands, ConsoleLine console)
    : options_(options),
      commands_(std::move(commands)),
      console_(std::move(console)),
      mask_(options.proxypass),
      platform_(options.platform.rfind("win", 0) == 0 ? "windows" : "linux") {
  // The inspector's own result directory is used only if it already exists as a directory;
  // otherwise the target directory is taken without that check.
  std::string result_dir;
  if (options.inspector_result_dir && !options.inspector_result_dir->empty() &&
      is_directory(*options.inspector_result_dir))
    result_dir = *options.inspector_result_dir;
  else if (options.target_dir && !options.target_dir->empty())
    result_dir = *options.target_dir;
  else
    throw Error("no directory for the inspector's results: --target=TARGET_DIR is required.");

  installer_log_folder_ = join(result_dir, INSPECTOR_LOG_DIR);
  // The listings are written into the folder and the folder is deleted
  // afterwards: a link at its name would take both somewhere else.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(installer_log_folder_, ec)))
    throw Error(installer_log_folder_ + " is a link; the inspector never writes through a link");
  // create_directories may return false without an error, so `ec` decides. Inside an installation
  // without debug, the failure is passed over and the run goes on.
  if (!is_directory(installer_log_folder_) && !fs::create_directories(installer_log_folder_, ec) && ec) {
    if (stand_alone() || options.debug) throw Error(ec.message());
  }
  inspector_log_ = join(installer_log_folder_, INSPECTOR_LOG);
  installed_file_listing_log_ = join(installer_log_folder_, "installed_listing.txt");
  source_listing_log_ = join(installer_log_folder_, "source_listing.txt");
  file_system_log_ = join(installer_log_folder_, "fs.txt");
  running_processes_log_ = join(installer_log_folder_, "running_processes.txt");
  environment_log_ = join(installer_log_folder_, "env.txt");
  // The archive lies next to the log folder, not in it, so it survives the folder's deletion.
  zip_file_ = join(result_dir, std::string(INSPECTOR_LOG) + ".zip");

  int error = 0;
  logger_ = platform::AppendingFile::open(inspector_log_, error);
  // Within an installation a missing debug log is tolerated: logger_ stays null and the code below
  // tests it before use.
  if (!logger_ && stand_alone()) throw Error(std::string("could not open for write: ") + std::strerror(error));
}

Inspector::~Inspector() = default;

// Has three cases: an open log is written and flushed line by line, a log closed by
// close_debug_log() is reopened for the one line, and a log that never opened drops the message.
void Inspector::debug(const std::string& msg) {
  const std::string line = inspector_time_text(now()) + " : " + msg + "\n";
  if (logger_) {
    logger_->write(line);
    logger_->flush();
  } else if (logger_closed_) {
    // After the log was closed for archiving, a line still reaches it, so that the
    // reason of a failed archive stays beside the listings.
    int error = 0;
    if (auto file = platform::AppendingFile::open(inspector_log_, error)) file->write(line);
  }
}

// Needed before archiving so that the log is complete on disk when it is packed. The flag tells
// debug() that the log was closed on purpose and may be reopened.
void Inspector::close_debug_log() {
  if (logger_) logger_->close();
  logger_.reset();
  logger_closed_ = true;
}

// Announces a step on the console and in the debug log, then appends a section header to
// `logfile`. The file is closed again before returning, so the step's own output, written through
// another handle, follows the header.
bool Inspector::debug_header(const std::string& msg, const std::string& logfile) {
  if (stand_alone() && console_) console_(msg);
  if (logger_) {
    logger_->write(inspector_time_text(now()) + " : " + msg + " - " + logfile + "\n");
    logger_->flush();
  }
  int error = 0;
  auto file = platform::AppendingFile::open(logfile, error);
  if (!file) {
    // Stand-alone runs stop here with an exception, while an installation gets false and can carry
    // on with the next step.
    if (stand_alone())
      throw Error("could not open " + logfile + " for append:\n" + std::strerror(error));
    return false;
  }
  file->write(section_header(now(), msg));
  return file->close() == 0;
}

bool Inspector::list_directory(const std::string& path, const std::string& logfile) {
  // The qualified name is needed: inside the class, the plain name would find this member
  // function.
  return velmor::list_directory(path, logfile, [this](const std::string& line) { debug(line); });
}

bool Inspector::install_dir_listing() {
  const std::string target = options_.target_dir.value_or("");
  // The header result is combined after the listing call, so a failed header does not prevent the
  // listing but still makes the result false.
  bool ok = debug_header("Generating installation directory listing from " + target,
                         installed_file_listing_log_);
  if (!target.empty())
    ok = list_directory(target, installed_file_listing_log_) && ok;
  else
    debug("Target directory does not exist - " + target);
  debug("Done.");
  return ok;
}

bool Inspector::download_dir_listing() {
  // Applies only to an installation from a local installer directory; otherwise there is nothing
  // to list, which counts as success.
  if (!options_.local_install || !options_.installer_dir || options_.installer_dir->empty()) return true;
  bool ok = true;
  // Both folders go into the same log, each under its own header. On Linux these are
  // "linux_installer" and "devices". A folder that does not exist is noted without making the
  // result false.
  for (const std::string& sub : {platform_ + "_installer", std::string("devices")}) {
    const std::string dir = join(*options_.installer_dir, sub);
    ok = debug_header("Generating source directory listing from " + dir, source_listing_log_) && ok;
    if (is_directory(dir))
      ok = list_directory(dir, source_listing_log_) && ok;
    else
      debug("Target directory does not exist - " + dir);
  }
  debug("Done.");
  return ok;
}

bool Inspector::file_system_listing() {
  bool ok = debug_header("Retrieving machine file system", file_system_log_);
  const bool windows = platform_ == "windows";
  // Lists the connected network drives on Windows and the mounted file systems elsewhere. Only the
  // Windows command goes through a shell.
  const std::string cmd = windows ? "net use" : "df -h";
  const auto outcome = commands_->run_appending(
      cmd, windows ? ListingCommands::Shell::yes : ListingCommands::Shell::no, file_system_log_);
  // A command that could not start and one that ended with a non-zero code are logged differently,
  // but both make the result false.
  if (!outcome.started) {
    debug("Failed to execute command : " + cmd);
    if (!outcome.error.empty()) debug(outcome.error);
    ok = false;
  } else if (outcome.exit_code != 0) {
    debug("Process return exit code " + std::to_string(outcome.exit_code));
    ok = false;
  }
  debug("Done.");
  return ok;
}

bool Inspector::running_processes_listing() {
  // The header result is not used; the file is opened again below, and that open decides whether
  // the step can go on.
  debug_header("Retrieving current running proccesses", running_processes_log_);
  int error = 0;
  auto file = platform::AppendingFile::open(running_processes_log_, error);
  if (!file) {
    debug("Failed to open file for write.");
    debug(std::strerror(error));
    return false;
  }
  bool ok = true;
  if (platform_ == "windows") {
    std::string names;
    for (const auto& name : commands_->win_running_processes()) {
      // The separator goes before each name but the first, so the text does not end in a line
      // break.
      if (!names.empty()) names.push_back('\n');
      names += name;
    }
    error = file->write(names);
  } else {
    // When `listed` is false, `text` holds the error message instead of the process list.
    const auto [listed, text] = commands_->unix_running_processes();
    if (listed) {
      // Command lines can carry passwords and tokens: each line is masked for support.
      size_t pos = 0;
      // Goes line by line without copying the text. For "a\nb" it writes "a", a line break and
      // "b"; the last line gets a break only if the text had one. The loop stops at the first
      // write error.
      while (pos < text.size() && error == 0) {
        const size_t end = std::min(text.find('\n', pos), text.size());
        error = file->write(mask_.line(std::string_view(text).substr(pos, end - pos)));
        if (error == 0 && end < text.size()) error = file->write("\n");
        pos = end + 1;
      }
    } else {
      debug("Error : " + text);
      ok = false;
    }
  }
  // Closing can report a write error too, so its result counts; an earlier error is kept instead.
  if (error == 0) error = file->close();
  if (error != 0) {
    debug("Failure to write to file:" + running_processes_log_);
    debug(std::strerror(error));
    ok = false;
  }
  debug("Done.");
  return ok;
}

bool Inspector::env_listing() {
  debug_header("Saving environment variables", environment_log_);
  int error = 0;
  auto file = platform::AppendingFile::open(environment_log_, error);
  if (!file) {
    debug("Failed to open file for write.");
    debug(std::strerror(error));
    return false;
  }
  for (const auto& entry : environment_entries()) {
    // Splits at the first '=', so "A=b=c" gives name "A" and value "b=c". An entry without '=' is
    // all name with an empty value.
    const size_t equals = entry.find('=');
    const std::string_view name = std::string_view(entry).substr(0, equals);
    const std::string_view value =
        equals == std::string::npos ? std::string_view() : std::string_view(entry).substr(equals + 1);
    // Name and value are passed separately to the mask, and only the line it returns is written.
    // The first write error ends the loop.
    if ((error = file->write(mask_.environment_line(name, value) + "\n")) != 0) break;
  }
  if (error == 0) error = file->close();
  if (error != 0) {
    debug("Failure to write to file:" + environment_log_);
    debug(std::strerror(error));
    return false;
  }
  return true;
}

bool Inspector::compress_logfile() {
  // Messages go through debug(), which by this time reopens the closed log for each line.
  return velmor::compress_logfile(zip_file_, installer_log_folder_,
                                  [this](const std::string& line) { debug(line); });
}

// Returns 0 when the run got to its end, even if single steps failed, and 1 after an exception. In
// debug mode the exception is passed on to the caller instead.
int Inspector::inspect() {
  try {
    // The results of the listings are not checked, so a failed one does not keep the others from
    // running.
    install_dir_listing();
    download_dir_listing();
    file_system_listing();
    running_processes_listing();
    env_listing();
    close_debug_log();
    // The folder is deleted only after the archive was written. If archiving fails, the listings
    // and the debug log with the reason stay in place.
    if (compress_logfile()) {
      if (stand_alone() && console_) console_("Deleting " + installer_log_folder_);
      if (int error = remove(installer_log_folder_)) debug("Cannot delete " + installer_log_folder_ + " : " + std::strerror(error));
    }
    return 0;
  } catch (const std::exception& e) {
    if (options_.debug) throw;
    debug(std::string("Unexpected error : ") + e.what());
    return 1;
  }
}

}  // namespace velmor
