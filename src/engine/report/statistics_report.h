#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/options.h"
#include "engine/platform/run_capture.h"

namespace velmor {

// Installation statistics reports: when the user allows it, the outcome of a run
// (success, failure, uninstallation) is posted as a small JSON record, through
// the external downloader tool, to an address of the installer catalogue.
// Reports never decide the run: every operation answers a flag and a text that
// the caller logs.

// The domain name of the maker's web site, named in the log lines that say where
// a report went.
inline constexpr const char* REPORTING_SITE_NAME = "www.velmor.example";

enum class ReportKind { success, failure, uninstall };

struct ReportResult {
  bool success = false;
  std::string text;
};

// The times of a success report, in whole seconds.
struct ReportTimes {
  std::int64_t download_seconds = 0;
  std::int64_t install_seconds = 0;
};

// The answer with which the server accepts a report of that kind:
// "report_success_ok", "report_failure_ok" or "report_uninstall_ok".
std::string_view acceptance_answer(ReportKind kind);

// The report record on one line: members separated by ", ", names from values by
// ": ", characters outside ASCII as \u escapes. With `times` (a success report)
// `download_time` and `install_time` are decimal digits in JSON strings;
// without, both are the number 0. A record that cannot be encoded (a product key
// that is not UTF-8) gives {"error": <the encoder's text>} instead.
std::string report_record_json(const Options& options, const std::optional<ReportTimes>& times);

// "velmor_inst_<pid>.dat" in `dir`, with the platform's separator.
std::string report_data_file_path(const std::string& platform, const std::string& dir, int process_id);

// Writes the record to a new file at `path`. The directory is shared with other
// users, so an entry already at that path (a file, or a link planted to make the
// installer write elsewhere) is never followed or overwritten. Its directory is
// created when missing. Returns an empty text on success, otherwise why the file
// was not written.
std::string write_report_file(const std::string& path, const std::string& record);

// `text` percent-encoded for a query value: every byte but letters, digits and
// "-._~" becomes %XX, so that "&", "=", "+", "#" and blanks in a failure reason
// reach the server as they were.
std::string escape_query_value(std::string_view text);

// What sending a report needs from the installer that sends it (the web installer).
class ReportSender {
 public:
  virtual ~ReportSender() = default;
  // (true, answer) when the server can be reached, else (false, reason).
  virtual std::pair<bool, std::string> check_connection() = 0;
  // "/?build=...&platform=...&site=..." for the catalogue.
  virtual std::string get_url_supplement(const Parser& doc) = 0;
  // Where the data file of this process goes (empty when there is no place).
  virtual std::string report_data_path() = 0;
  // Runs the tool's post form with the address, the data file when given, and
  // the proxy arguments; waits for it.
  virtual platform::CapturedRun post_report(ReportKind kind, const std::string& url,
                                            const std::optional<std::string>& postfile) = 0;
  virtual void debug(const std::string& msg) = 0;
  virtual void info(const std::string& msg) = 0;
};

// Sends one report: nothing at all when `allow_feedback` is off; otherwise tests
// the connection, takes the address of the kind from `doc` (none: no address)
// with the query text
// (and "&reason=" with the escaped failure text for a non-empty `reason`),
// writes the data file, posts it, deletes the file it wrote, and compares the
// tool's output with the acceptance answer exactly.
ReportResult send_report(ReportSender& sender, const Options& options, const Parser* doc, ReportKind kind,
                         const std::string& reason = {}, const std::optional<ReportTimes>& times = std::nullopt);

}  // namespace velmor
