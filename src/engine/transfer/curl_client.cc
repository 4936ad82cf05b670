/*
 * Adapts the transfer layer to the installer: the constructor turns optional proxy settings into
 * calls on the layer, and download_url decides whether a file is continued or fetched whole. Each
 * download gets a new progress record, which the layer's callbacks update during the transfer and
 * which other threads can pick up through progress(). A partial file that cannot be continued is
 * fetched again within the same call. Other transfer errors go to the caller, where CurlDownloader
 * counts attempts and waits between them.
 */
#include "engine/transfer/curl_client.h"

#include <fmt/printf.h>

#include <filesystem>
#include <iostream>

#include "engine/core/installation_error.h"
#include "engine/platform/download_file.h"
#include "engine/transfer/download_logger.h"
#include "engine/transfer/downloader.h"
#include "engine/transfer/download_watcher.h"
#include "engine/transfer/progress_callback.h"
#include "engine/transfer/text_progress_callback.h"

namespace velmor {

CurlClient::CurlClient(const std::optional<std::string>& proxy_type, const std::optional<std::string>& proxy_host,
                       std::optional<int> proxy_port, const std::optional<std::string>& proxy_user,
                       const std::optional<std::string>& proxy_password) {
  if (!proxy_host) return;
  std::string text = *proxy_host;
  if (text.rfind("http://", 0) != 0) text = "http://" + text;
  ParsedUrl parsed = Downloader::parse_url(text);
  // An explicit port wins over one in the host text: "proxy.example:8080" with proxy_port 3128
  // gives "proxy.example:3128".
  transfer_.set_proxy_host(parsed.host + ":" + std::to_string(proxy_port.value_or(parsed.port)));
  if (proxy_user) transfer_.set_proxy_username(*proxy_user);
  if (proxy_password) transfer_.set_proxy_password(*proxy_password);
  transfer_.set_proxy_type(scheme_for(proxy_type));
}

ProxyScheme CurlClient::scheme_for(const std::optional<std::string>& proxy_type) {
  if (!proxy_type) return PROXY_NONE;
  if (*proxy_type == "basic") return PROXY_BASIC;
  if (*proxy_type == "digest") return PROXY_DIGEST;
  if (*proxy_type == "ntlm") return PROXY_NTLM;
  return PROXY_NONE;
}

// The returned copy shares ownership, so a reader's record stays valid after the next download
// replaces it. The mutex guards only the pointer, not the record's contents.
std::shared_ptr<ProgressCallback> CurlClient::progress() const {
  std::lock_guard lock(progress_mutex_);
  return progress_;
}

void CurlClient::set_progress(std::shared_ptr<ProgressCallback> progress) {
  std::lock_guard lock(progress_mutex_);
  progress_ = std::move(progress);
}

int CurlClient::download_url(const std::string& url, const std::string& path, bool resume, bool textprogress,
                             Logger* logger, StreamingFileDigest* digest, DownloadWatcher* watcher) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status looks at the name itself, so even a dangling link counts as existing, and
  // remove deletes the link, not its target.
  if (!resume && fs::exists(fs::symlink_status(path, ec))) {
    if (!fs::remove(path, ec) || ec) throw InstallationError(fmt::sprintf("could not remove %s", path));
  }

  std::shared_ptr<ProgressCallback> record;
  if (textprogress)
    record = std::make_shared<TextProgressCallback>();
  else
    record = std::make_shared<ProgressCallback>();
  record->set_current_file(path);
  // The lambda co-owns the record but holds watcher as a plain pointer, so the watcher must
  // outlive the transfer. The record is updated first, so the watcher sees the new figures.
  transfer_.set_progress_callback(
      [record, watcher](std::int64_t dltotal, std::int64_t dlnow, std::int64_t ultotal, std::int64_t ulnow) {
        (*record)(dltotal, dlnow, ultotal, ulnow);
        if (watcher != nullptr) watcher->file_progress(*record);
      });
  transfer_.set_file_restart_callback([record] { record->restart_file(); });
  set_progress(record);

  // Looked at without following a link: a link planted at the name is refused.
  std::optional<std::uint64_t> existing;
  try {
    existing = platform::existing_download_size(path);
  } catch (const platform::DownloadFileError& e) {
    // As a CurlError of this kind, the failure is caught by with_retries and counts as an attempt
    // that may be repeated.
    throw CurlError(e.what(), CurlErrorKind::local_file);
  }
  if (resume && existing) {
    const std::uint64_t resume_point = *existing;
    if (textprogress) std::cout << fmt::sprintf("Resuming %s from %d", path, resume_point) << std::endl;
    try {
      return transfer_.download_url(url, path, resume_point, digest);
    } catch (const ResumeOverflowError& e) {
      if (logger != nullptr) {
        logger->warning("Resume download failed.");
        logger->warning(fmt::sprintf("%s (resume_point = %d)", e.what(), resume_point));
        logger->info("Re-downloading ...");
      }
      if (!fs::remove(path, ec) || ec) throw InstallationError(fmt::sprintf("could not remove %s", path));
    } catch (const CurlError& e) {
      if (e.kind() != CurlErrorKind::range_mismatch) throw;
      // The layer has discarded the partial file: fetch the whole file at once.
      if (logger != nullptr) {
        logger->warning(e.what());
        logger->info("Re-downloading ...");
      }
      record->restart_file();
    }
  }
  // Being outside the try block, an error from this whole-file fetch goes straight to the caller.
  return transfer_.download_url(url, path, std::nullopt, digest);
}

}  // namespace velmor
