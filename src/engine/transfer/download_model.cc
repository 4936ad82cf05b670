/*
 * Turns catalogue entries into files with a URL and a local path, then downloads them product by
 * product, package by package, in order. Each level stops at its first failure. A file that merely
 * fails to verify travels up as false, while other failures travel as exceptions, which the
 * product level records and either turns into false or passes on. An optional watcher on the
 * downloader is told of starts and ends along the way.
 */
#include "engine/transfer/download_model.h"

#include "engine/transfer/download_watcher.h"

#include <fmt/printf.h>

#include <cctype>
#include <filesystem>
#include <system_error>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/files/file_utils.h"
#include "engine/files/path_check.h"
#include "engine/platform/download_file.h"
#include "engine/transfer/download_error.h"
#include "engine/transfer/download_logger.h"
#include "engine/transfer/downloader.h"
#include "engine/transfer/url_join.h"

namespace velmor {

File::File(const std::string& temp_dir, const Parser& doc, pugi::xml_node file_element, std::string_view platform) {
  const std::string path = doc.get_element_value(file_element, "path").value_or("");
  const std::string name = doc.get_element_value(file_element, "filename").value_or("");
  // An empty name or "." would resolve to the directory itself instead of a file in it.
  if (relative_path_problem(path) || relative_path_problem(name) || name.empty() || name == ".")
    throw InstallationError(fmt::sprintf(
        "The catalogue entry for the file '%s' in '%s' would place it outside the download directory %s", name, path,
        temp_dir));
  url = join_url(doc.get_download_url(), {path, name});
  // A path on this machine: the catalogue's "/" separators become the system's own.
  filename = (std::filesystem::path(temp_dir) / path / name).make_preferred().string();
  md5sum = doc.get_element_value(file_element, "md5sum");
  size = doc.file_size(file_element);
  const std::string format = doc.get_element_value(file_element, "format").value_or("");
  executable = platform == "linux" && (format == "exe" || format == "bypass_exe");
}

File::File(std::string url_, std::string filename_, std::optional<std::string> md5sum_, std::uint64_t size_,
           bool executable_)
    : url(std::move(url_)), filename(std::move(filename_)), md5sum(std::move(md5sum_)), size(size_),
      executable(executable_) {}

bool File::download(Downloader& downloader, Logger& logger) {
  const std::string dir = std::filesystem::path(filename).parent_path().string();
  // The download directory's name is predictable and installers often run as
  // root: it is created for this user only, and one planted by another user (or
  // a link) is refused instead of being written into.
  if (!dir.empty()) {
    try {
      platform::prepare_download_directory(dir);
    } catch (const platform::DownloadFileError& e) {
      throw InstallationError(e.what());
    }
  }
  DownloadWatcher* watcher = downloader.watcher;
  // Sent only once the directory is ready, so a refused directory produces no start event without
  // a matching finish.
  if (watcher != nullptr) watcher->file_download_started(filename, size);
  bool ok = false;
  try {
    // Whatever is thrown here, the watcher still hears the end of the file before the exception
    // goes on.
    ok = downloader.download_url_to_file(url, filename, logger, md5sum);
  } catch (...) {
    if (watcher != nullptr) watcher->file_download_finished(filename, false);
    throw;
  }
  // A failed permission change only warns: the bytes are verified, so `ok` stays true.
  if (ok && executable && !chmod_plus_x(filename))
    logger.warning(fmt::sprintf("could not make %s executable", filename));
  if (watcher != nullptr) watcher->file_download_finished(filename, ok);
  return ok;
}

// `offset` is the number shown for the first file: with offset 4 and total 5, the second file is
// logged as [5/5].
bool Package::download(Downloader& downloader, Logger& logger, int offset, int total) {
  completed = false;
  for (std::size_t i = 0; i < files.size(); ++i) {
    logger.info(fmt::sprintf("[%d/%d] %s", offset + static_cast<int>(i), total, files[i].filename));
    // `completed` is still false here, and it also stays false when a download throws.
    if (!files[i].download(downloader, logger)) return completed;
  }
  completed = true;
  return completed;
}

bool Product::download(Downloader& downloader, const LogFunction& log) {
  Logger logger(log, downloader.options().debug);
  return download(downloader, logger);
}

// Clears the previous outcome first, so a repeated run does not report an old failure.
bool Product::download(Downloader& downloader, Logger& logger) {
  completed = false;
  failure.clear();
  int total = 0;
  for (const auto& package : packages) total += static_cast<int>(package.files.size());
  logger.info(fmt::sprintf("%d total files to download", total));
  DownloadWatcher* watcher = downloader.watcher;
  if (watcher != nullptr) watcher->product_download_started(name);
  // Tells the watcher how the product ended, however it ends.
  auto finish = [&](const Package* package, const std::string& message) {
    // Reads `completed`, which therefore has to be final before `finish` is called.
    failure = completed ? "" : message;
    if (watcher == nullptr) return;
    // `package` is the one that failed; it is null on success, when every package has already been
    // reported in the loop.
    if (package != nullptr) watcher->package_download_finished(name, package->name, package->completed);
    watcher->product_download_finished(name, completed, message);
  };
  // Files in the packages finished so far. With packages of 3 and 2 files, the second starts at
  // done + 1 = 4 of 5.
  int done = 0;
  for (auto& package : packages) {
    logger.info(fmt::sprintf("\nDownloading %d files for ", package.files.size()) + "\"" + package.name + "\"");
    if (watcher != nullptr) {
      std::uint64_t bytes = 0;
      for (const File& file : package.files) bytes += file.size;
      watcher->package_download_started(name, package.name, static_cast<int>(package.files.size()), bytes);
    }
    try {
      if (!package.download(downloader, logger, done + 1, total)) {
        finish(&package, "a file could not be verified");
        return completed;
      }
    } catch (const DownloadError& e) {
      // A failed download is an expected outcome: it is logged, kept in `failure` and returned as
      // false, not thrown.
      logger.info(e.what());
      finish(&package, e.what());
      return completed;
    } catch (const std::system_error& e) {
      // Disk and other system errors reach the caller as InstallationError, so it has one type to
      // handle.
      finish(&package, e.what());
      throw InstallationError(e.what());
    } catch (const InstallationError& e) {
      finish(&package, e.error());
      throw;
    }
    if (watcher != nullptr) watcher->package_download_finished(name, package.name, true);
    done += static_cast<int>(package.files.size());
  }
  // Set before `finish`, which would otherwise report a failure. A product without packages also
  // gets here and counts as completed.
  completed = true;
  finish(nullptr, "");
  return completed;
}

}  // namespace velmor
