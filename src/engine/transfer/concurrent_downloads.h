#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/transfer/curl_transfer.h"
#include "engine/transfer/download_error.h"
#include "engine/transfer/download_model.h"

namespace velmor {

// One file of a concurrent download run, with the product and package it belongs to.
struct ConcurrentFile {
  File file;
  std::string product;
  std::string package;
  int number = 0;  // its place among all files of the run, from 1
};

// How one file of the run ended.
struct ConcurrentFileResult {
  bool ok = false;
  // A file that can never be right as the catalogue describes it (its digest
  // differs, or the expected digest is not one): the run should end, as the
  // one-at-a-time download ends it.
  bool fatal = false;
  std::optional<DownloadErrorKind> kind;  // why it failed; none for a local or catalogue error
  std::string message;                    // why it failed
  std::uint64_t bytes = 0;                // the file's size on disk at the end
  double seconds = 0;                     // from its first request to its end
};

// The whole run's progress: bytes on disk of every file against the sizes the
// catalogue gives (a file larger than its catalogue size counts with its own).
struct ConcurrentProgress {
  std::uint64_t bytes = 0;
  std::uint64_t total = 0;
  double rate = 0;  // bytes a second received in this run
  double eta = 0;   // seconds remaining at that rate; 0 when unknown
  int active = 0;   // transfers under way
  int finished = 0;
  int files = 0;
};

// Hears a concurrent run. Every call comes from the thread that runs it.
class ConcurrentListener {
 public:
  virtual ~ConcurrentListener() = default;
  virtual void file_started(const ConcurrentFile& /*file*/) {}
  virtual void file_finished(const ConcurrentFile& /*file*/, const ConcurrentFileResult& /*result*/) {}
  // Attempt `attempt` (from 1) of the file failed; the next follows after `delay`.
  virtual void file_retrying(const ConcurrentFile& /*file*/, int /*attempt*/, std::chrono::seconds /*delay*/,
                             const std::string& /*reason*/) {}
  // A partial file did not fit the server's file and is fetched whole again.
  virtual void file_restarted(const ConcurrentFile& /*file*/, const std::string& /*reason*/) {}
  // A few times a second while transfers run.
  virtual void progress(const ConcurrentProgress& /*progress*/) {}
};

// Downloads many files at once on libcurl's multi interface, all on the thread
// that calls run(): no thread per file. Each file keeps the rules of the one-at-a-
// time downloader (CurlDownloader): resumption from the bytes on disk, up to
// Downloader::MAX_TRIES attempts with waits of n * Downloader::DELAY seconds
// between them (a waiting file keeps its place among the `jobs`), a rejected proxy
// login or an unusable address never repeated, link-safe opening, the MD5 digest
// computed off the transfer thread while the bytes arrive, and the owner's
// execute permission for executables. A file without an expected digest counts as
// not verified, like one-at-a-time. Memory stays bounded: a few MiB per transfer
// under way, whatever the file sizes.
class ConcurrentDownloads {
 public:
  // `settings` gives the proxy, time-outs and certificates of every transfer.
  // `delay_unit` replaces Downloader::DELAY seconds between attempts (tests).
  ConcurrentDownloads(const CurlTransfer& settings, int jobs, ConcurrentListener& listener,
                      std::chrono::milliseconds delay_unit = std::chrono::seconds(5));
  ConcurrentDownloads(const ConcurrentDownloads&) = delete;
  ConcurrentDownloads& operator=(const ConcurrentDownloads&) = delete;

  // Downloads `files`, at most `jobs` at a time, starting them in the order given,
  // until every file has ended or the run is cancelled. Returns true when every
  // file ended well. A cancelled run stops every transfer at once: the bytes
  // received stay on disk for the next run, and the files not finished are
  // reported as failed with DownloadErrorKind::cancelled.
  bool run(const std::vector<ConcurrentFile>& files);

  // Stops the run from any thread; a run that has not begun ends at once.
  void cancel();
  // From any thread: no further file starts (the files not started are not
  // reported); the transfers under way, and their retries, go on to their end.
  void stop_starting() { stop_starting_ = true; }
  bool cancelled() const { return cancelled_; }

 private:
  struct Slot;
  struct Loop;

  const CurlTransfer& settings_;
  int jobs_;
  ConcurrentListener& listener_;
  std::chrono::milliseconds delay_unit_;
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> stop_starting_{false};
  std::mutex multi_mutex_;
  void* multi_ = nullptr;  // the running multi handle, for cancel's wake-up (under multi_mutex_)
};

}  // namespace velmor
