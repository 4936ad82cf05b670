#include "engine/transfer/concurrent_downloads.h"

#include <curl/curl.h>
#include <fmt/printf.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/files/file_utils.h"
#include "engine/platform/download_file.h"
#include "engine/transfer/downloader.h"
#include "engine/transfer/md5_digest.h"

namespace velmor {

namespace {

using Clock = std::chrono::steady_clock;

// Blocks of 1 MiB that may wait for the digest of one file: with several
// transfers at once, fewer per file keep the whole run's memory small.
constexpr std::size_t kDigestBlocksPerFile = 3;
// How often the listener hears the run's progress, and the longest wait for
// sockets (a cancel wakes the wait at once).
constexpr auto kProgressInterval = std::chrono::milliseconds(200);

DownloadErrorKind kind_of(const CurlError& e) {
  switch (e.kind()) {
    case CurlErrorKind::proxy_authentication: return DownloadErrorKind::authentication;
    case CurlErrorKind::aborted: return DownloadErrorKind::cancelled;
    default: return DownloadErrorKind::network;
  }
}

double seconds_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

// One file of the run and its transfer.
struct ConcurrentDownloads::Slot {
  const ConcurrentFile* file = nullptr;
  CurlTransfer transfer;
  StreamingFileDigest digest{kDigestBlocksPerFile};
  std::unique_ptr<CurlTransfer::FileDownload> download;
  int failed_attempts = 0;
  std::optional<int> last_status;
  std::string last_error;
  DownloadErrorKind last_kind = DownloadErrorKind::network;
  bool resumed = false;  // the running attempt asked for a range
  std::optional<Clock::time_point> retry_at;
  Clock::time_point started;
  std::uint64_t base = 0;     // bytes on disk when the running attempt began
  std::uint64_t written = 0;  // bytes the running attempt wrote
};

// The state of one run of the multi handle.
struct ConcurrentDownloads::Loop {
  ConcurrentDownloads& owner;
  const std::vector<ConcurrentFile>& files;
  CURLM* multi = nullptr;
  std::deque<const ConcurrentFile*> waiting;
  std::vector<std::unique_ptr<Slot>> slots;
  bool all_ok = true;
  int finished = 0;
  std::uint64_t finished_bytes = 0;  // catalogue sizes (or more) of the files that ended
  std::uint64_t received = 0;        // bytes received in this run by files that ended
  Clock::time_point begun = Clock::now();
  Clock::time_point last_progress = begun;

  Loop(ConcurrentDownloads& o, const std::vector<ConcurrentFile>& f) : owner(o), files(f) {}

  void finish(Slot& slot, ConcurrentFileResult result) {
    if (slot.download) {
      curl_multi_remove_handle(multi, static_cast<CURL*>(slot.download->easy_handle()));
      slot.download.reset();
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(slot.file->file.filename, ec);
    result.bytes = ec ? 0 : size;
    result.seconds = seconds_between(slot.started, Clock::now());
    if (!result.ok) all_ok = false;
    ++finished;
    finished_bytes += std::max<std::uint64_t>(slot.file->file.size, result.bytes);
    received += slot.written;
    owner.listener_.file_finished(*slot.file, result);
  }

  void fail(Slot& slot, std::string message, std::optional<DownloadErrorKind> kind, bool fatal = false) {
    ConcurrentFileResult result;
    result.message = std::move(message);
    result.kind = kind;
    result.fatal = fatal;
    finish(slot, std::move(result));
  }

  // Starts an attempt; false when the file ended at once.
  bool start_attempt(Slot& slot, bool whole = false) {
    const File& file = slot.file->file;
    slot.retry_at.reset();
    slot.written = 0;
    std::optional<std::uint64_t> resume_point;
    try {
      if (!whole) {
        // Looked at without following a link: a link planted at the name is refused.
        const std::optional<std::uint64_t> existing = platform::existing_download_size(file.filename);
        if (existing && *existing > 0) resume_point = existing;
      }
      slot.base = resume_point.value_or(0);
      slot.resumed = resume_point.has_value();
      try {
        slot.download = slot.transfer.begin_download(file.url, file.filename, resume_point, &slot.digest);
      } catch (const ResumeOverflowError&) {
        std::error_code ec;
        std::filesystem::remove(file.filename, ec);
        slot.base = 0;
        slot.resumed = false;
        slot.download = slot.transfer.begin_download(file.url, file.filename, std::nullopt, &slot.digest);
      }
    } catch (const platform::DownloadFileError& e) {
      return attempt_failed(slot, e.what(), DownloadErrorKind::network, std::nullopt);
    } catch (const CurlError& e) {
      return curl_failure(slot, e);
    } catch (const std::system_error& e) {
      return attempt_failed(slot, e.what(), DownloadErrorKind::network, std::nullopt);
    }
    curl_multi_add_handle(multi, static_cast<CURL*>(slot.download->easy_handle()));
    return true;
  }

  bool curl_failure(Slot& slot, const CurlError& e) {
    const DownloadErrorKind kind = kind_of(e);
    if (kind == DownloadErrorKind::cancelled) {
      fail(slot, "download cancelled", kind);
      return false;
    }
    if (kind == DownloadErrorKind::authentication) {
      fail(slot,
           fmt::sprintf("Authentication failed: the proxy rejected the login (%s); it is not tried again", e.what()),
           kind);
      return false;
    }
    // Said at once: the same on every attempt.
    if (e.kind() == CurlErrorKind::too_large || e.kind() == CurlErrorKind::bad_request) {
      fail(slot, e.what(), kind);
      return false;
    }
    return attempt_failed(slot, e.what(), kind, std::nullopt);
  }

  // Counts a failed attempt: schedules the next after its wait, or ends the file
  // when the attempts are used up. Always false (the file is not under way).
  bool attempt_failed(Slot& slot, const std::string& error, DownloadErrorKind kind, std::optional<int> status) {
    if (slot.download) {
      curl_multi_remove_handle(multi, static_cast<CURL*>(slot.download->easy_handle()));
      slot.download.reset();
    }
    received += slot.written;
    slot.written = 0;
    slot.last_kind = kind;
    slot.last_error = error;
    if (status) slot.last_status = status;
    const int attempt = ++slot.failed_attempts;
    if (attempt >= Downloader::MAX_TRIES) {
      fail(slot, DownloadError(fmt::sprintf("unable to complete download after %d tries ", attempt), slot.last_status,
                               kind)
                     .what(),
           kind);
      return false;
    }
    const auto delay = owner.delay_unit_ * attempt;
    slot.retry_at = Clock::now() + delay;
    owner.listener_.file_retrying(*slot.file, attempt,
                                  std::chrono::duration_cast<std::chrono::seconds>(delay), error);
    return false;
  }

  // The transfer of `slot` has ended with `code`.
  void transfer_done(Slot& slot, CURLcode code) {
    curl_multi_remove_handle(multi, static_cast<CURL*>(slot.download->easy_handle()));
    std::unique_ptr<CurlTransfer::FileDownload> download = std::move(slot.download);
    int status = 0;
    try {
      status = slot.transfer.end_download(*download, static_cast<int>(code));
    } catch (const CurlError& e) {
      download.reset();
      if (e.kind() == CurlErrorKind::range_mismatch && slot.resumed) {
        // The partial file has been discarded: fetch the whole file at once.
        owner.listener_.file_restarted(*slot.file, e.what());
        received += slot.written;
        start_attempt(slot, true);
        return;
      }
      curl_failure(slot, e);
      return;
    } catch (const std::system_error& e) {
      attempt_failed(slot, e.what(), DownloadErrorKind::network, std::nullopt);
      return;
    }
    download.reset();
    if (status != 200 && status != 206 && status != 416) {
      const DownloadErrorKind kind = slot.transfer.is_proxy_login_rejected(status) ? DownloadErrorKind::authentication
                                                                                    : DownloadErrorKind::http_status;
      if (kind == DownloadErrorKind::authentication) {
        fail(slot,
             DownloadError("Authentication failed: the proxy rejected the login; it is not tried again", status, kind)
                 .what(),
             kind);
        return;
      }
      attempt_failed(slot, fmt::sprintf("server responded with %d status", status), kind, status);
      return;
    }
    verify(slot);
  }

  void verify(Slot& slot) {
    const File& file = slot.file->file;
    const std::string& path = file.filename;
    std::error_code ec;
    if (!file.md5sum || file.md5sum->empty() || !std::filesystem::exists(path, ec)) {
      fail(slot, "no MD5 sum to verify " + path + " with", std::nullopt);
      return;
    }
    std::optional<std::string> actual;
    const auto size = std::filesystem::file_size(path, ec);
    if (!ec && slot.digest.file() == std::filesystem::path(path) && slot.digest.covered() == size)
      actual = slot.digest.hexdigest();  // computed while the bytes arrived
    else
      actual = Downloader::compute_md5sum(path);
    if (!actual || actual != normalized_md5_hex(*file.md5sum)) {
      // A complete file with the wrong bytes can never be resumed into the right one.
      std::filesystem::remove(path, ec);
      fail(slot,
           fmt::sprintf("md5sum %s of file '%s' does not match expected value %s", actual.value_or("None"), path,
                        *file.md5sum),
           DownloadErrorKind::checksum, true);
      return;
    }
    ConcurrentFileResult result;
    result.ok = true;
    if (file.executable && !chmod_plus_x(path)) result.message = fmt::sprintf("could not make %s executable", path);
    finish(slot, std::move(result));
  }

  // Takes the next waiting file into a free place; false when none is left.
  bool start_next() {
    while (!waiting.empty()) {
      const ConcurrentFile* file = waiting.front();
      waiting.pop_front();
      const File& f = file->file;
      auto slot = std::make_unique<Slot>();
      slot->file = file;
      slot->transfer.copy_settings(owner.settings_);
      slot->started = Clock::now();
      Slot* raw = slot.get();
      slot->transfer.set_progress_callback([raw](std::int64_t, std::int64_t now, std::int64_t, std::int64_t) {
        raw->written = now > 0 ? static_cast<std::uint64_t>(now) : 0;
      });
      slot->transfer.set_file_restart_callback([raw] { raw->base = 0; });
      owner.listener_.file_started(*file);
      // A digest that cannot be one is the catalogue's error, found before any byte is fetched.
      if (f.md5sum && !f.md5sum->empty() && !normalized_md5_hex(*f.md5sum)) {
        slots.push_back(std::move(slot));
        fail(*raw, fmt::sprintf("The expected md5sum '%s' of '%s' is not 32 hexadecimal digits", *f.md5sum, f.filename),
             std::nullopt, true);
        slots.pop_back();
        continue;
      }
      // The download directory's name is predictable and installers often run as
      // root: it is made for this user only, and a planted one is refused.
      const std::string dir = std::filesystem::path(f.filename).parent_path().string();
      if (!dir.empty()) {
        try {
          platform::prepare_download_directory(dir);
        } catch (const platform::DownloadFileError& e) {
          slots.push_back(std::move(slot));
          fail(*raw, e.what(), std::nullopt, true);
          slots.pop_back();
          continue;
        }
      }
      slots.push_back(std::move(slot));
      if (start_attempt(*raw) || raw->retry_at) return true;
      slots.pop_back();  // ended at once
    }
    return false;
  }

  Slot* slot_of(CURL* easy) {
    for (auto& slot : slots)
      if (slot->download && slot->download->easy_handle() == easy) return slot.get();
    return nullptr;
  }

  void report_progress() {
    ConcurrentProgress p;
    p.total = finished_bytes;
    p.bytes = finished_bytes;
    std::uint64_t run_bytes = received;
    for (const auto& slot : slots) {
      const std::uint64_t on_disk = slot->base + slot->written;
      p.bytes += on_disk;
      p.total += std::max<std::uint64_t>(slot->file->file.size, on_disk);
      run_bytes += slot->written;
      if (slot->download) ++p.active;
    }
    for (const ConcurrentFile* file : waiting) p.total += file->file.size;
    const double elapsed = seconds_between(begun, Clock::now());
    p.rate = elapsed > 0 ? static_cast<double>(run_bytes) / elapsed : 0;
    p.eta = p.rate > 0 && p.total > p.bytes ? static_cast<double>(p.total - p.bytes) / p.rate : 0;
    p.finished = finished;
    p.files = static_cast<int>(files.size());
    owner.listener_.progress(p);
  }

  // Stops every transfer: what arrived is written to disk for the next run.
  void stop_all() {
    for (auto& slot : slots) {
      if (slot->download) {
        curl_multi_remove_handle(multi, static_cast<CURL*>(slot->download->easy_handle()));
        try {
          slot->transfer.end_download(*slot->download, CURLE_ABORTED_BY_CALLBACK);
        } catch (const std::exception&) {
          // The cancel is what is reported.
        }
        slot->download.reset();
      }
      fail(*slot, "download cancelled", DownloadErrorKind::cancelled);
    }
    slots.clear();
    for (const ConcurrentFile* file : waiting) {
      ConcurrentFileResult result;
      result.message = "download cancelled";
      result.kind = DownloadErrorKind::cancelled;
      all_ok = false;
      ++finished;
      owner.listener_.file_finished(*file, result);
    }
    waiting.clear();
  }

  void run() {
    for (const ConcurrentFile& file : files) waiting.push_back(&file);
    for (;;) {
      if (owner.cancelled_) {
        stop_all();
        return;
      }
      // Files whose wait is over try again; free places take the next files.
      const auto now = Clock::now();
      for (std::size_t i = 0; i < slots.size();) {
        Slot& slot = *slots[i];
        if (slot.retry_at && *slot.retry_at <= now && !start_attempt(slot) && !slot.retry_at) {
          slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        ++i;
      }
      if (owner.stop_starting_ && !waiting.empty()) {
        waiting.clear();
        all_ok = false;
      }
      while (static_cast<int>(slots.size()) < owner.jobs_ && start_next()) {
      }
      if (slots.empty() && waiting.empty()) break;

      int running = 0;
      curl_multi_perform(multi, &running);
      bool finished_one = false;
      while (CURLMsg* message = curl_multi_info_read(multi, &running)) {
        if (message->msg != CURLMSG_DONE) continue;
        finished_one = true;
        Slot* slot = slot_of(message->easy_handle);
        if (slot == nullptr) continue;
        transfer_done(*slot, message->data.result);
        if (!slot->download && !slot->retry_at) {
          slots.erase(std::find_if(slots.begin(), slots.end(), [&](const auto& s) { return s.get() == slot; }));
        }
      }
      if (Clock::now() - last_progress >= kProgressInterval) {
        last_progress = Clock::now();
        report_progress();
      }
      // A finished transfer frees a place: the next file starts now, not after a
      // wait that no socket would end when no other transfer is running.
      if (finished_one) continue;
      // Wait for the sockets, at most until the next progress report or retry.
      auto wait = kProgressInterval;
      for (const auto& slot : slots)
        if (slot->retry_at)
          wait = std::min(wait, std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::max(*slot->retry_at - Clock::now(), Clock::duration::zero())));
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    report_progress();
  }
};

ConcurrentDownloads::ConcurrentDownloads(const CurlTransfer& settings, int jobs, ConcurrentListener& listener,
                                         std::chrono::milliseconds delay_unit)
    : settings_(settings), jobs_(std::max(1, jobs)), listener_(listener), delay_unit_(delay_unit) {}

void ConcurrentDownloads::cancel() {
  cancelled_ = true;
  std::lock_guard lock(multi_mutex_);
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
}

bool ConcurrentDownloads::run(const std::vector<ConcurrentFile>& files) {
  CurlTransfer ensure_initialised;  // libcurl's global set-up happens once, here at the latest
  Loop loop(*this, files);
  loop.multi = curl_multi_init();
  if (loop.multi == nullptr) throw CurlError("libcurl could not create a multi transfer", CurlErrorKind::other);
  {
    std::lock_guard lock(multi_mutex_);
    multi_ = loop.multi;
  }
  try {
    loop.run();
  } catch (...) {
    loop.slots.clear();
    std::lock_guard lock(multi_mutex_);
    multi_ = nullptr;
    curl_multi_cleanup(loop.multi);
    throw;
  }
  {
    std::lock_guard lock(multi_mutex_);
    multi_ = nullptr;
  }
  loop.slots.clear();
  curl_multi_cleanup(loop.multi);
  return loop.all_ok;
}

}  // namespace velmor
