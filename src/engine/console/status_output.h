#pragma once

#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "engine/console/run_observer.h"
#include "engine/platform/status_channel.h"
#include "engine/transfer/progress_callback.h"

namespace velmor {

// A product the run installed, as the installation record lists it.
struct InstalledProduct {
  std::string product;
  std::string title;
  std::vector<std::string> packages;
};

// The closing object of a run's status output.
struct RunSummary {
  int exit_status = 0;
  // "success", "failed", "download_failed", "downloaded", "checked", "stopped"
  // (the user answered a question so) or "interrupted" (a signal ended the run).
  std::string result;
  std::vector<InstalledProduct> installed;
  std::optional<std::string> record;
  std::optional<std::string> log;
  std::optional<std::string> failure;
  // What went wrong without failing the run (a record that could not be written).
  std::vector<std::string> warnings;
};

// `--status-fd`: every event of a run as one JSON object on one line, written
// to a descriptor the caller opened (in the manner of the Debian package
// tools), ending with the summary. Each object carries "event" and "elapsed"
// (seconds since the output began). Download progress is that of the package
// (the bytes of its finished files and of the file under way against the
// catalogue's sizes) and never goes down within a package; a progress object is
// written only when the whole percentage moves. Texts are masked like the log,
// and the run's proxy password never appears. A reader that goes away does not
// stop the run: the console says so once and nothing more is written.
class StatusOutput : public RunObserver {
 public:
  // `console` takes the one warning; `secret` is the proxy password to hide.
  StatusOutput(int fd, std::ostream& console, std::optional<std::string> secret,
               SecondsClock clock = system_seconds_clock());

  void run_started(const Options& options) override;
  void phase_started(RunPhase phase) override;
  void check_done(const CheckLine& line) override;
  void product_install_started(const std::string& product, const std::string& title) override;
  void package_install_started(const std::string& product, const std::string& package) override;
  void package_install_finished(const std::string& product, const std::string& package, StepResult result,
                                const std::string& message) override;
  void product_install_finished(const std::string& product, StepResult result, const std::string& message) override;
  // The summary of an interrupted run; safe from the thread that handles the signal.
  void run_stopped(int exit_status, const std::string& reason) override;

  void product_download_started(const std::string& product) override;
  void product_download_finished(const std::string& product, bool completed, const std::string& message) override;
  void package_download_started(const std::string& product, const std::string& package, int files,
                                std::uint64_t total_bytes) override;
  void package_download_finished(const std::string& product, const std::string& package, bool completed) override;
  void file_download_started(const std::string& path, std::uint64_t size) override;
  void file_download_finished(const std::string& path, bool ok) override;
  void file_progress(const ProgressCallback& record) override;
  void download_retrying(int attempt, int delay_seconds, const std::string& reason) override;
  // Several downloads at once: "file" and "retry" objects that name their product
  // and file, and "progress" objects of every transfer together.
  void concurrent_file_finished(const std::string& product, const std::string& package, const std::string& path,
                                bool ok, std::uint64_t bytes, double seconds, const std::string& message) override;
  void concurrent_file_retrying(const std::string& product, const std::string& path, int attempt, int delay_seconds,
                                const std::string& reason) override;
  void concurrent_progress(std::uint64_t bytes, std::uint64_t total, double rate, double eta, int active) override;

  // The last object; nothing is written after it.
  void summary(const RunSummary& summary);

  // Whether the reader went away (or a write failed): no more output.
  bool stopped() const;

 private:
  void emit(nlohmann::json& object);
  std::string hidden(const std::string& text) const;
  void package_progress(double rate, double eta);

  mutable std::mutex mutex_;
  platform::StatusChannel channel_;
  std::ostream& console_;
  std::optional<std::string> secret_;
  SecondsClock clock_;
  double start_;
  bool stopped_ = false;
  bool finished_ = false;

  // The download under way.
  std::string product_;
  std::string package_;
  std::string file_;
  std::uint64_t package_total_ = 0;
  std::uint64_t package_done_ = 0;  // bytes of the package's finished files
  std::uint64_t file_size_ = 0;     // the catalogue's size of the file under way
  std::uint64_t file_bytes_ = 0;    // its bytes on disk
  int percent_ = -1;                // the package's shown percentage
};

}  // namespace velmor
