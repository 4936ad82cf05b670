/*
 * Removes what an uninstall leaves behind: the installer directory, the log, the target directory
 * once it is empty and, on Windows, the Modify shortcut. Elsewhere the files are deleted directly;
 * on Windows the deletion is handed to a batch file that also deletes itself. In both branches the
 * uninstall report is sent while the log still exists, because it is given the log's path.
 * Failures along the way are logged or ignored, so that cleanup carries on.
 */
#include "engine/web/installer_cleanup.h"

#include <filesystem>

#include <fmt/format.h>
#include <fmt/printf.h>

#include "engine/files/path_check.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/platform/remove_tree.h"
#include "engine/install/cleanup_batch.h"
#include "engine/web/web_installer.h"

namespace velmor {

namespace fs = std::filesystem;

namespace {

// False also for a missing path, a plain file or a directory that cannot be read, so callers
// delete only what is known to be empty.
bool is_empty_dir(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(path, ec) && fs::is_empty(path, ec) && !ec;
}

void remove_modify_shortcut(VelmorInstaller& installer, const InstallationConfigData& record) {
  const Options& options = installer.options;
  const auto programs = installer.os().special_folder("AllUsersPrograms");
  const auto program_folder = record.get_config_data(SECTION, "program_folder");
  if (!programs || programs->empty() || !program_folder || program_folder->empty()) {
    installer.logger.info(">>> No program folder is known: no Modify Tavrel shortcut to remove", Header::no,
                          installer.logfile.get());
    return;
  }
  const std::string folder = join_path(options.platform, *programs, *program_folder);
  const std::string link = join_path(
      options.platform, folder, fmt::sprintf(WINDOWS_MODIFY_TAVREL_SHORTCUT_NAME, options.version) + ".lnk");
  std::error_code ec;
  fs::remove(installer.files().host_path(link), ec);
  installer.logger.info(">>> Removing Modiy Tavrel shortcut : " + link, Header::no, installer.logfile.get());
  // The folder goes only when the shortcut was its last entry; anything else kept there stays
  // untouched. Errors land in `ec` and are not examined, so a shortcut already gone does no harm.
  if (is_empty_dir(installer.files().host_path(folder))) fs::remove(installer.files().host_path(folder), ec);
}

}  // namespace

ReportResult report_uninstall(VelmorInstaller& installer, const std::string& log_path) {
  installer.logger.debug(std::string("Report uninstall to ") + REPORTING_SITE_NAME, Header::yes,
                         installer.logfile.get());
  ReportResult result;
  try {
    WebInstaller web(installer.options, installer.host());
    result = web.report_uninstall(installer.options.doc, log_path);
  } catch (const InstallationError& e) {
    // An InstallationError becomes an ordinary failed result, so a report that cannot be sent does
    // not stop the cleanup that follows.
    result = {false, e.what()};
  }
  installer.logger.debug(result.text, Header::no, installer.logfile.get());
  return result;
}

void cleanup_installer_dir(VelmorInstaller& installer, const std::string& target_dir,
                           const InstallationConfigData& record) {
  const Options& options = installer.options;
  const std::string& platform = options.platform;
  platform::OsServices& os = installer.os();
  std::error_code ec;
  // Done first on every platform: a leftover archive would keep the target directory from being
  // empty, and it would then not be removed at the end.
  fs::remove(installer.files().host_path(join_path(platform, target_dir, "velmor_inspector.log.zip")), ec);
  const std::string installer_dir = join_path(platform, target_dir, "installer");
  const std::string log_path = join_path(platform, target_dir, get_installer_logfile(options));
  auto info = [&](const std::string& text) { installer.logger.info(text, Header::no, installer.logfile.get()); };

  if (!is_windows(platform)) {
    // Must precede the removal of the log below.
    report_uninstall(installer, log_path);
    info(fmt::format(">>> Removing {} ... ", installer_dir));
    remove(installer_dir);
    remove(log_path);
    if (is_empty_dir(target_dir)) {
      info(fmt::format(">>> Removing {} ... ", target_dir));
      remove(target_dir);
    }
    return;
  }

  remove_modify_shortcut(installer, record);
  const std::string batch_dir =
      batch_file_dir(installer.context().environment, normalize_path(join_path(platform, target_dir, ".."), platform));
  const std::string batch = join_path(platform, batch_dir, CLEANUP_BATCH_FILE);
  info(">>> Creating windows self destruct batch file : " + batch);
  const auto quoted_installer = batch_quoted(normalize_path(installer_dir, platform));
  const auto quoted_log = batch_quoted(log_path);
  const auto quoted_target = batch_quoted(normalize_path(target_dir, platform));
  const auto quoted_batch = batch_quoted(batch);
  std::string error;
  std::vector<std::string> lines;
  // Each path must have a quoted form before any line is built. If one has none, no batch file is
  // written and nothing is deleted through it; the log then says that the files remain.
  if (!quoted_installer || !quoted_log || !quoted_target || !quoted_batch) {
    error = "a path cannot be written in a batch file";
  } else {
    // The order matters: the last rmdir has no /s and so removes the target only if it is empty,
    // which requires the installer tree and the log to be gone. Files of the user's own in the
    // target therefore keep it in place.
    lines = self_deleting_batch_lines(
        {"rmdir /s /q " + *quoted_installer, "del " + *quoted_log, "rmdir /q " + *quoted_target}, *quoted_batch);
    error = write_batch_file(installer.files(), batch, lines);
  }
  if (error.empty()) {
    installer.logger.debug("Script contents :", Header::no, installer.logfile.get());
    for (const auto& line : lines) installer.logger.debug(line, Header::no, installer.logfile.get());
  } else {
    info(">>> The installer files in " + target_dir + " are not removed: " + error);
  }
  report_uninstall(installer, log_path);
  // Started last, after the report, because the batch deletes the log. A failed start is only
  // logged.
  if (error.empty() && !start_batch_file(os, batch, batch_dir)) info(">>> Could not start " + batch);
}

}  // namespace velmor
