#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "engine/transfer/curl_client.h"
#include "engine/transfer/downloader.h"

namespace velmor {

class StreamingFileDigest;

// Waits between attempts; replaced in tests so that they do not sleep. Without
// one, the downloader waits on its own clock, and a cancel ends the wait at once.
using SleepFunction = std::function<void(std::chrono::seconds)>;

// The libcurl downloader: retries with growing delays, acceptance of HTTP
// statuses, resumption from the bytes on disk and MD5 verification.
class CurlDownloader : public Downloader {
 public:
  // Throws InstallationError for a proxy host that cannot be parsed.
  explicit CurlDownloader(Options& options, SleepFunction sleep = nullptr);

  // Stops the running transfer and every later one, and ends a wait between
  // attempts at once; the download in progress fails with a DownloadError of kind
  // cancelled and is not attempted again. Safe to call from any thread.
  void cancel() override;
  bool cancelled() const override { return cancelled_; }

  std::shared_ptr<ProgressCallback> get_progress() const override { return client_.progress(); }
  void set_progress(std::shared_ptr<ProgressCallback> progress) override { client_.set_progress(std::move(progress)); }

  // After failed attempt `i` (from 0): true ("exceeded") without waiting once the
  // last attempt has failed or the download was cancelled; otherwise waits
  // (i + 1) * DELAY seconds (announced on the console with a text meter; a cancel
  // ends the wait) and returns false.
  bool do_delay(int i, bool textprogress);

  // Up to MAX_TRIES attempts; 200, 206 and 302 end them. Returns the body of a 200
  // answer; throws DownloadError "unable to complete download after N tries " or
  // "server responded with N status".
  std::string fetch_url(const std::string& url, bool textprogress = false) override;

  // Up to MAX_TRIES attempts, each resuming from the bytes on disk; 200, 206 and
  // 416 end them. Then verify_md5sum. The digest is computed as the bytes arrive.
  bool download_url_to_file(const std::string& url, const std::string& destination, Logger& logger,
                            const std::optional<std::string>& md5sum = std::nullopt) override;

  // False when the file is missing or no digest is expected. Otherwise logs
  // "Verifying md5sum of <path> ...", compares and returns true, or throws
  // InstallationError "md5sum <digest> of file '<path>' does not match expected
  // value <expected>". `digest`, when it covers the whole file, spares reading it.
  bool verify_md5sum(const std::string& filepath, const std::optional<std::string>& md5sum, Logger& logger,
                     StreamingFileDigest* digest = nullptr);

  // True when the server answered 200, 201 or 206; never throws.
  bool post_url(const std::string& url, const std::string& data) override { return post_to_url(url, data); }
  bool post_to_url(const std::string& url, const std::string& data);
  // Posts the content of an existing file; false for a missing one.
  bool post_file_to_url(const std::string& url, const std::string& filepath);

  CurlClient& client() { return client_; }

 private:
  // Runs `attempt` (which returns an HTTP status) up to MAX_TRIES times, with the
  // delays of do_delay between failures, until it returns one of `accepted`;
  // returns that status. A transfer error or an I/O error is a failed attempt.
  // When the attempts run out, throws DownloadError "unable to complete download
  // after N tries " with the last status and what kind of failure it was. A
  // cancelled transfer and a rejected proxy login end the attempts at once:
  // repeating a wrong password can lock the user's account.
  int with_retries(const std::function<int()>& attempt, std::initializer_list<int> accepted, bool textprogress);

  CurlClient client_;
  SleepFunction sleep_;
  std::atomic<bool> cancelled_{false};
  std::mutex wait_mutex_;
  std::condition_variable wait_changed_;
};

}  // namespace velmor
