/*
 * Turns the events of a run into JSON objects, one per line, on a file descriptor. Event methods
 * lock mutex_, and whatever they report goes as an object through emit(), which adds the elapsed
 * time, masks the texts and writes the line. The methods for one package at a time also keep
 * counters that package_progress() turns into a percentage, so a package has to be announced
 * before its files; the concurrent ones receive their figures with the call. Output ends for good
 * after the summary or after the first write that does not succeed.
 */
#include "engine/console/status_output.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <nlohmann/json.hpp>

#include "engine/core/options.h"
#include "engine/log/password_mask.h"
#include "engine/platform/process_id.h"

namespace velmor {

namespace {

using json = nlohmann::json;

// A value outside the enumeration reads as "failed", so an unexpected result is not reported as a
// success.
const char* step_result_name(StepResult result) {
  switch (result) {
    case StepResult::ok:
      return "ok";
    case StepResult::failed:
      return "failed";
    case StepResult::skipped:
      return "skipped";
  }
  return "failed";
}

const char* check_outcome_name(CheckOutcome outcome) {
  switch (outcome) {
    case CheckOutcome::pass:
      return "pass";
    case CheckOutcome::fail:
      return "fail";
    case CheckOutcome::skip:
      return "skip";
  }
  return "fail";
}

// An unset value becomes JSON null, which keeps the key present for the reader.
json optional_text(const std::optional<std::string>& text) { return text ? json(*text) : json(nullptr); }

}  // namespace

// start_ is read from clock_, so clock_ has to stay declared before start_ in the class: members
// are initialised in declaration order, not in the order of this list.
StatusOutput::StatusOutput(int fd, std::ostream& console, std::optional<std::string> secret, SecondsClock clock)
    : channel_(fd), console_(console), secret_(std::move(secret)), clock_(std::move(clock)), start_(clock_()) {
  // An empty secret would match at every position, and the loop in hidden() would insert masks
  // without end.
  if (secret_ && secret_->empty()) secret_.reset();
}

bool StatusOutput::stopped() const {
  std::lock_guard lock(mutex_);
  return stopped_;
}

// Needs mutex_ held, because run_started() may replace secret_. The general proxy masking runs
// first, then what is left of the secret is replaced.
std::string StatusOutput::hidden(const std::string& text) const {
  std::string masked = mask_proxy_password(text);
  if (!secret_) return masked;
  // The search resumes behind the four characters just written, so a secret that itself contains
  // asterisks cannot match its own mask again and again.
  for (std::size_t at = masked.find(*secret_); at != std::string::npos; at = masked.find(*secret_, at + 4))
    masked.replace(at, secret_->size(), "****");
  return masked;
}

// The caller must hold mutex_: it guards the two flags and keeps lines from different threads
// apart. The object is changed in place.
void StatusOutput::emit(json& object) {
  if (stopped_ || finished_) return;
  // Rounds to milliseconds: 1.23456 s becomes 1234.56, then 1235, then 1.235.
  object["elapsed"] = std::round((clock_() - start_) * 1000.0) / 1000.0;
  // Every text is masked before it leaves, whatever field holds it.
  for (auto& [key, value] : object.items()) {
    // Only strings directly in the object are reached. Arrays are not walked, which is why
    // summary() masks titles and warnings before adding them.
    if (value.is_string()) value = hidden(value.get<std::string>());
  }
  // Bytes that are not UTF-8 (a path, a server's reason) are replaced, never fatal.
  const std::string line = object.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  const platform::LineWrite written = channel_.write_line(line);
  if (written == platform::LineWrite::written) return;
  // Set for a closed reader and for a failed write alike. Later calls return at the top, so the
  // warning below appears once.
  stopped_ = true;
  console_ << "Warning: status output stopped: "
           << (written == platform::LineWrite::closed ? "the reader of file descriptor " +
                                                            std::to_string(channel_.fd()) + " has closed it."
                                                      : "writing to file descriptor " +
                                                            std::to_string(channel_.fd()) + " failed.")
           << std::endl;
}

void StatusOutput::run_started(const Options& options) {
  std::lock_guard lock(mutex_);
  // Has to come before emit(), so that the start object is already masked with this password.
  // Without one in the options, the secret given to the constructor stays.
  if (options.proxypass && !options.proxypass->empty()) secret_ = options.proxypass;
  // In "mode", check wins over download_only when both are set.
  json object = {{"event", "start"},
                 {"version", options.velmor_installer_version},
                 {"mode", options.check ? "check" : options.download_only ? "download_only" : "install"},
                 {"source", options.local_install ? "local" : "network"},
                 {"target", optional_text(options.target_dir)},
                 {"pid", platform::current_process_id()}};
  emit(object);
}

void StatusOutput::phase_started(RunPhase phase) {
  std::lock_guard lock(mutex_);
  json object = {{"event", "phase"}, {"phase", phase_name(phase)}};
  emit(object);
}

void StatusOutput::check_done(const CheckLine& line) {
  std::lock_guard lock(mutex_);
  json object = {{"event", "check"},
                 {"name", line.name},
                 {"result", check_outcome_name(line.outcome)},
                 {"message", line.message}};
  if (line.outcome == CheckOutcome::fail) object["fix"] = line.fix;
  emit(object);
}

void StatusOutput::product_install_started(const std::string& product, const std::string& title) {
  std::lock_guard lock(mutex_);
  json object = {{"event", "product"}, {"phase", "install"}, {"product", product}, {"title", title}};
  emit(object);
}

void StatusOutput::package_install_started(const std::string& product, const std::string& package) {
  std::lock_guard lock(mutex_);
  json object = {{"event", "package"}, {"phase", "install"}, {"product", product}, {"package", package}};
  emit(object);
}

void StatusOutput::package_install_finished(const std::string& product, const std::string& package,
                                            StepResult result, const std::string& message) {
  std::lock_guard lock(mutex_);
  json object = {{"event", "result"},
                 {"phase", "install"},
                 {"product", product},
                 {"package", package},
                 {"result", step_result_name(result)}};
  // A skipped package carries its message too, not only a failed one.
  if (result != StepResult::ok) object["message"] = message;
  emit(object);
}

void StatusOutput::product_install_finished(const std::string& product, StepResult result,
                                            const std::string& message) {
  std::lock_guard lock(mutex_);
  json object = {{"event", "result"}, {"phase", "install"}, {"product", product}, {"result", step_result_name(result)}};
  if (result != StepResult::ok) object["message"] = message;
  emit(object);
}

void StatusOutput::product_download_started(const std::string& product) {
  std::lock_guard lock(mutex_);
  // Remembered because progress and retry calls for a single download do not name their product.
  product_ = product;
  json object = {{"event", "product"}, {"phase", "download"}, {"product", product}};
  emit(object);
}

void StatusOutput::product_download_finished(const std::string& product, bool completed, const std::string& message) {
  std::lock_guard lock(mutex_);
  json object = {{"event", "result"},
                 {"phase", "download"},
                 {"product", product},
                 {"result", completed ? "ok" : "failed"}};
  if (!completed) object["message"] = message;
  emit(object);
}

// Starts the counters afresh for the package. They must be reset before package_progress() runs,
// or the bytes of the previous package would count towards this one.
void StatusOutput::package_download_started(const std::string& product, const std::string& package, int files,
                                            std::uint64_t total_bytes) {
  std::lock_guard lock(mutex_);
  product_ = product;
  package_ = package;
  package_total_ = total_bytes;
  package_done_ = 0;
  file_size_ = 0;
  file_bytes_ = 0;
  // Below any real percentage, so the call at the end writes a first progress object even at 0
  // percent.
  percent_ = -1;
  json object = {{"event", "package"},   {"phase", "download"}, {"product", product},
                 {"package", package},   {"files", files},      {"total_bytes", total_bytes}};
  emit(object);
  package_progress(0, 0);
}

void StatusOutput::package_download_finished(const std::string& product, const std::string& package,
                                             bool completed) {
  std::lock_guard lock(mutex_);
  if (completed) {
    // Lifts the count to the announced total, so a completed package reaches 100 percent even if
    // its files added up to less: 950 of 1000 becomes 1000. If 100 was already shown, no further
    // progress object is written.
    package_done_ = std::max(package_done_, package_total_);
    file_bytes_ = 0;
    package_progress(0, 0);
  }
  json object = {{"event", "result"},
                 {"phase", "download"},
                 {"product", product},
                 {"package", package},
                 {"result", completed ? "ok" : "failed"}};
  emit(object);
}

void StatusOutput::file_download_started(const std::string& path, std::uint64_t size) {
  std::lock_guard lock(mutex_);
  file_ = path;
  file_size_ = size;
  file_bytes_ = 0;
}

void StatusOutput::file_download_finished(const std::string&, bool ok) {
  std::lock_guard lock(mutex_);
  // The larger figure counts: a file with size 0 in the catalogue and 700 bytes on disk adds 700.
  // A failed file adds nothing.
  if (ok) package_done_ += std::max(file_size_, file_bytes_);
  // Cleared before package_progress(), since the finished file is now part of package_done_ and
  // would otherwise count twice.
  file_bytes_ = 0;
  file_size_ = 0;
  if (ok) package_progress(0, 0);
}

void StatusOutput::file_progress(const ProgressCallback& record) {
  std::lock_guard lock(mutex_);
  const std::int64_t on_disk = record.get_downloaded();
  // A negative count is taken as 0; cast directly to the unsigned type it would become a huge
  // number.
  file_bytes_ = on_disk > 0 ? static_cast<std::uint64_t>(on_disk) : 0;
  package_progress(record.get_transfer_rate(), record.get_eta());
}

// Needs mutex_ held. With 400 bytes finished, 350 of the current file on disk and a total of 1000,
// it reports 750 bytes and 75 percent. If the bytes outgrow the catalogue's total, the total grows
// with them: 900 finished plus 300 on disk gives 1200 of 1200.
void StatusOutput::package_progress(double rate, double eta) {
  // A file whose size the catalogue does not give counts with what is on disk.
  const std::uint64_t total = std::max(package_total_, package_done_ + file_bytes_);
  const std::uint64_t bytes = package_done_ + std::min(file_bytes_, std::max(file_size_, file_bytes_));
  // A total of 0 counts as complete, which also avoids dividing by zero. The division rounds down,
  // so 999 of 1000 is still 99.
  const int percent = total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(100, bytes * 100 / total));
  // Drops repeats and steps back alike. If a file starts again and the figure falls from 60 to 40,
  // nothing is written until it reaches 61.
  if (percent <= percent_) return;
  percent_ = percent;
  json object = {{"event", "progress"},
                 {"phase", "download"},
                 {"product", product_},
                 {"package", package_},
                 {"file", file_},
                 {"percent", percent},
                 {"bytes", bytes},
                 {"total_bytes", total},
                 {"rate", std::round(rate)},
                 {"eta", std::round(eta)}};
  emit(object);
}

// Product, package and file come from the state the earlier started calls left. percent_ is not
// touched, so progress stays silent until the new attempt passes the last shown figure.
void StatusOutput::download_retrying(int attempt, int delay_seconds, const std::string& reason) {
  std::lock_guard lock(mutex_);
  json object = {{"event", "retry"},       {"phase", "download"},      {"product", product_},
                 {"package", package_},    {"file", file_},            {"attempt", attempt},
                 {"delay", delay_seconds}, {"reason", reason}};
  emit(object);
}

// Leaves the single-download counters alone, since several files may be under way and the call
// names its own product and package. The time is rounded to tenths: 12.34 becomes 12.3.
void StatusOutput::concurrent_file_finished(const std::string& product, const std::string& package,
                                            const std::string& path, bool ok, std::uint64_t bytes, double seconds,
                                            const std::string& message) {
  std::lock_guard lock(mutex_);
  json object = {{"event", "file"},  {"phase", "download"}, {"product", product},
                 {"package", package}, {"file", path},      {"result", ok ? "ok" : "failed"},
                 {"bytes", bytes},   {"seconds", std::round(seconds * 10) / 10}};
  if (!ok) object["message"] = message;
  emit(object);
}

void StatusOutput::concurrent_file_retrying(const std::string& product, const std::string& path, int attempt,
                                            int delay_seconds, const std::string& reason) {
  std::lock_guard lock(mutex_);
  json object = {{"event", "retry"}, {"phase", "download"}, {"product", product},     {"file", path},
                 {"attempt", attempt}, {"delay", delay_seconds}, {"reason", reason}};
  emit(object);
}

// The figures cover all transfers together, so no product or file is named. percent_ is the same
// field package_progress() uses and is not reset here, so the shown percentage only rises.
void StatusOutput::concurrent_progress(std::uint64_t bytes, std::uint64_t total, double rate, double eta,
                                       int active) {
  std::lock_guard lock(mutex_);
  const int percent = total == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(100, bytes * 100 / total));
  if (percent <= percent_) return;
  percent_ = percent;
  json object = {{"event", "progress"}, {"phase", "download"}, {"percent", percent},
                 {"bytes", bytes},      {"total_bytes", total},   {"rate", std::round(rate)},
                 {"eta", std::round(eta)}, {"active", active}};
  emit(object);
}

// Takes no lock itself: summary() locks mutex_, which is not recursive, so holding it here would
// deadlock. If a summary was already written, emit() drops this one.
void StatusOutput::run_stopped(int exit_status, const std::string& reason) {
  RunSummary stopped;
  stopped.exit_status = exit_status;
  stopped.result = "interrupted";
  stopped.failure = reason;
  summary(stopped);
}

// Unset record, log and failure appear as null, and "warnings" is an array even when there are
// none.
void StatusOutput::summary(const RunSummary& summary) {
  std::lock_guard lock(mutex_);
  json installed = json::array();
  for (const InstalledProduct& product : summary.installed)
    installed.push_back({{"product", product.product}, {"title", hidden(product.title)}, {"packages", product.packages}});
  json object = {{"event", "summary"},
                 {"exit_status", summary.exit_status},
                 {"result", summary.result},
                 {"installed", installed},
                 {"record", optional_text(summary.record)},
                 {"log", optional_text(summary.log)},
                 {"duration", std::round((clock_() - start_) * 1000.0) / 1000.0},
                 {"failure", optional_text(summary.failure)},
                 {"warnings", json::array()}};
  if (summary.failure) object["failure"] = hidden(*summary.failure);
  for (const std::string& warning : summary.warnings) object["warnings"].push_back(hidden(warning));
  emit(object);
  // Set only after emit(), which writes nothing once this flag is true.
  finished_ = true;
}

}  // namespace velmor
