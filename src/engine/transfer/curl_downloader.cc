#include "engine/transfer/curl_downloader.h"

#include "engine/transfer/download_watcher.h"

#include <fmt/printf.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "engine/core/installation_error.h"
#include "engine/transfer/download_error.h"
#include "engine/transfer/download_logger.h"
#include "engine/transfer/md5_digest.h"

namespace velmor {

CurlDownloader::CurlDownloader(Options& options, SleepFunction sleep)
    : Downloader(options),
      client_(proxy_type, proxy_host, proxy_port, proxy_user, proxy_password),
      sleep_(std::move(sleep)) {}

namespace {

// What a failed attempt says about the whole download, so that callers decide
// without reading the message.
DownloadErrorKind kind_of(const CurlError& e) {
  switch (e.kind()) {
    case CurlErrorKind::proxy_authentication: return DownloadErrorKind::authentication;
    case CurlErrorKind::aborted: return DownloadErrorKind::cancelled;
    default: return DownloadErrorKind::network;
  }
}

}  // namespace

void CurlDownloader::cancel() {
  {
    std::lock_guard lock(wait_mutex_);
    cancelled_ = true;
  }
  client_.transfer().cancel();
  wait_changed_.notify_all();
}

bool CurlDownloader::do_delay(int i, bool textprogress) {
  if (i >= MAX_TRIES - 1 || cancelled_) return true;
  const int delay = (i + 1) * DELAY;
  if (textprogress) std::cout << fmt::sprintf("\nConnect failed, retrying download in %d seconds ...", delay) << std::endl;
  if (sleep_) {
    sleep_(std::chrono::seconds(delay));
  } else {
    std::unique_lock lock(wait_mutex_);
    wait_changed_.wait_for(lock, std::chrono::seconds(delay), [this] { return cancelled_.load(); });
  }
  return cancelled_;
}

int CurlDownloader::with_retries(const std::function<int()>& attempt, std::initializer_list<int> accepted,
                                 bool textprogress) {
  std::optional<int> status;
  DownloadErrorKind kind = DownloadErrorKind::network;
  std::string last_error;
  int attempts = 0;
  for (int i = 0; i < MAX_TRIES; ++i) {
    ++attempts;
    try {
      status = attempt();
      if (std::find(accepted.begin(), accepted.end(), *status) != accepted.end()) return *status;
      kind = client_.transfer().is_proxy_login_rejected(*status) ? DownloadErrorKind::authentication
                                                                  : DownloadErrorKind::http_status;
      last_error.clear();
    } catch (const CurlError& e) {
      kind = kind_of(e);
      if (kind == DownloadErrorKind::cancelled) throw DownloadError("download cancelled", std::nullopt, kind);
      // An answer too large to keep, or an address that cannot be used, would be
      // the same on every attempt: said at once, in words.
      if (e.kind() == CurlErrorKind::too_large || e.kind() == CurlErrorKind::bad_request)
        throw DownloadError(e.what(), std::nullopt, kind);
      last_error = e.what();
    } catch (const std::system_error& e) {
      kind = DownloadErrorKind::network;
      last_error = e.what();
    }
    if (kind == DownloadErrorKind::authentication)
      throw DownloadError(fmt::sprintf("Authentication failed: the proxy rejected the login%s; it is not tried again",
                                       last_error.empty() ? "" : " (" + last_error + ")"),
                          status, kind);
    if (cancelled_) throw DownloadError("download cancelled", status, DownloadErrorKind::cancelled);
    if (watcher != nullptr && i < MAX_TRIES - 1)
      watcher->download_retrying(i + 1, (i + 1) * DELAY,
                                 last_error.empty() ? fmt::sprintf("server responded with %d status", status.value_or(0))
                                                    : last_error);
    if (do_delay(i, textprogress)) break;
  }
  if (cancelled_) throw DownloadError("download cancelled", status, DownloadErrorKind::cancelled);
  throw DownloadError(fmt::sprintf("unable to complete download after %d tries ", attempts), status, kind);
}

std::string CurlDownloader::fetch_url(const std::string& url, bool textprogress) {
  if (textprogress) std::cout << "Fetching " << url << std::endl;
  HttpResponse answer;
  const int status = with_retries(
      [&] {
        answer = client_.fetch_url(url);
        return answer.status;
      },
      {200, 206, 302}, textprogress);
  if (status != 200)
    throw DownloadError(fmt::sprintf("server responded with %d status", status), status, DownloadErrorKind::http_status);
  return std::move(answer.body);
}

bool CurlDownloader::download_url_to_file(const std::string& url, const std::string& destination, Logger& logger,
                                          const std::optional<std::string>& md5sum) {
  // A digest that cannot be one is the caller's error: found before any byte is
  // fetched, never after a good file has been downloaded and deleted for it.
  if (md5sum && !md5sum->empty() && !normalized_md5_hex(*md5sum))
    throw InstallationError(fmt::sprintf("The expected md5sum '%s' of '%s' is not 32 hexadecimal digits", *md5sum,
                                         destination));
  const bool textprogress = logger.textprogress();
  logger.erase_line();
  // One digest for all attempts: a retry resumes it instead of re-reading the file.
  StreamingFileDigest digest;
  with_retries(
      [&] {
        logger.debug("GET " + url);
        return client_.download_url(url, destination, true, textprogress, &logger, &digest, watcher);
      },
      {200, 206, 416}, textprogress);
  return verify_md5sum(destination, md5sum, logger, &digest);
}

bool CurlDownloader::verify_md5sum(const std::string& filepath, const std::optional<std::string>& md5sum,
                                   Logger& logger, StreamingFileDigest* digest) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!md5sum || md5sum->empty() || !fs::exists(filepath, ec)) return false;
  logger.erase_line();
  logger.info(fmt::sprintf("Verifying md5sum of %s ...", filepath));
  std::cout.flush();

  std::optional<std::string> actual;
  const auto size = fs::file_size(filepath, ec);
  if (digest != nullptr && !ec && digest->file() == fs::path(filepath) && digest->covered() == size)
    actual = digest->hexdigest();  // computed while the bytes arrived
  else
    actual = compute_md5sum(filepath);
  const std::string shown = actual.value_or("None");
  logger.debug(fmt::sprintf("md5sum %s; expected %s", shown, *md5sum));
  // The same rule as lumetra_dl's: blanks at the ends and letter case do not count.
  if (!actual || actual != normalized_md5_hex(*md5sum)) {
    // A complete file with the wrong bytes can never be resumed into the right one:
    // every later run would be answered 416 and fail here again. Removing it lets
    // the next run download it afresh.
    fs::remove(filepath, ec);
    throw InstallationError(
        fmt::sprintf("md5sum %s of file '%s' does not match expected value %s", shown, filepath, *md5sum));
  }
  return true;
}

bool CurlDownloader::post_to_url(const std::string& url, const std::string& data) {
  try {
    HttpResponse answer = client_.post_url(url, data);
    return answer.status == 200 || answer.status == 201 || answer.status == 206;
  } catch (const std::exception&) {
    return false;
  }
}

bool CurlDownloader::post_file_to_url(const std::string& url, const std::string& filepath) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(filepath, ec)) return false;
  std::ifstream in(filepath, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  if (!in && !in.eof()) return false;
  return post_to_url(url, content.str());
}

}  // namespace velmor
