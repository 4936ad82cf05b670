#pragma once

#include <cstdint>
#include <string>

namespace velmor {

class ProgressCallback;

// Hears what the downloads of a run do, for a front-end that reports progress
// apart from the console meter. Every call comes from the downloading thread;
// the default of each is to do nothing. With several downloads at once
// (`--jobs`) the calls come from the transfer thread while the installation goes
// on elsewhere, so an implementation guards its state.
class DownloadWatcher {
 public:
  virtual ~DownloadWatcher() = default;

  // A product's download begins or ends; `message` says why it failed.
  virtual void product_download_started(const std::string& /*product*/) {}
  virtual void product_download_finished(const std::string& /*product*/, bool /*completed*/,
                                         const std::string& /*message*/) {}
  // A package of `files` files and `total_bytes` bytes (the catalogue's sizes)
  // begins or ends.
  virtual void package_download_started(const std::string& /*product*/, const std::string& /*package*/,
                                        int /*files*/, std::uint64_t /*total_bytes*/) {}
  virtual void package_download_finished(const std::string& /*product*/, const std::string& /*package*/,
                                         bool /*completed*/) {}
  // A file of the package begins (`size` from the catalogue) or ends.
  virtual void file_download_started(const std::string& /*path*/, std::uint64_t /*size*/) {}
  virtual void file_download_finished(const std::string& /*path*/, bool /*ok*/) {}
  // The transfer layer moved the file's progress record.
  virtual void file_progress(const ProgressCallback& /*record*/) {}
  // Attempt `attempt` (from 1) failed; the next follows after `delay_seconds`.
  virtual void download_retrying(int /*attempt*/, int /*delay_seconds*/, const std::string& /*reason*/) {}

  // Several downloads at once (`--jobs`): the events above name no file of their
  // own, so these do. A file of `product` and `package` ended, with its size on
  // disk, its time and, when it failed, why.
  virtual void concurrent_file_finished(const std::string& /*product*/, const std::string& /*package*/,
                                        const std::string& /*path*/, bool /*ok*/, std::uint64_t /*bytes*/,
                                        double /*seconds*/, const std::string& /*message*/) {}
  // An attempt at a file failed; the next follows after `delay_seconds`.
  virtual void concurrent_file_retrying(const std::string& /*product*/, const std::string& /*path*/, int /*attempt*/,
                                        int /*delay_seconds*/, const std::string& /*reason*/) {}
  // The progress of every transfer together: bytes on disk against the total,
  // the rate of this run and the time remaining, and the transfers under way.
  virtual void concurrent_progress(std::uint64_t /*bytes*/, std::uint64_t /*total*/, double /*rate*/,
                                   double /*eta*/, int /*active*/) {}
};

}  // namespace velmor
