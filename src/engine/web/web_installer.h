#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/install/velmor_installer.h"
#include "engine/report/statistics_report.h"
#include "engine/transfer/download_model.h"
#include "engine/web/downloader_tool.h"

namespace velmor {

// The downloads of one package for the external tool.
struct PackageDownloadCommands {
  std::string package;                               // the package's title
  std::vector<ToolCommand> commands;                 // one download per file, in document order
  std::vector<std::vector<std::string>> chmod_commands;  // Linux: {"chmod", "+x", path} per installer file
};

// The downloads of one product of the install selection.
struct ProductDownloadCommands {
  std::string product;  // the product key
  std::vector<PackageDownloadCommands> packages;
};

// The installer that talks to the maker's servers: it finds the external
// downloader tool beside the executable, tests the connection, fetches the
// installer catalogue of the release, turns the selection into downloads (tool
// commands or libcurl download objects) and sends the statistics reports.
class WebInstaller : public VelmorInstaller, public ReportSender {
 public:
  // The installer base's construction, then the tool look-up: a missing tool
  // raises InstallationError "could not find 'lumetra_dl' executable", logged at
  // once. The tool is needed even with the libcurl downloader: reports use it.
  explicit WebInstaller(Options& options, InstallerHost host = {});

  // Path of the external downloader tool.
  const std::string& lumetra_dl() const { return lumetra_dl_; }

  // (true, answer) when the release's test URL can be fetched, through the
  // libcurl downloader when there is one, else through the tool; (false, reason)
  // otherwise. A failing test through the tool is logged.
  std::pair<bool, std::string> check_connection() override;
  std::pair<bool, std::string> new_check_connection(const std::string& site);
  // The release's first external test URL for the site "ex", else its first
  // internal one; none when there is none.
  std::optional<std::string> get_test_url(const std::string& site);

  // (true, catalogue text) or (false, reason); the reason is logged. With the
  // libcurl downloader an empty answer or a failed transfer raises
  // InstallationError instead.
  std::pair<bool, std::string> fetch_install_xml_string();
  // Fetches and parses the installer catalogue once; the path is ignored. A
  // failed fetch or a text that does not parse raises InstallationFailure.
  void parse_install_xml(const std::optional<std::string>& path) override;

  // Tool commands for every file of the selected packages, creating each file's
  // download directory below `temp_dir`.
  std::vector<ProductDownloadCommands> get_download_packages(const Parser& doc);
  // Download objects of the selected packages for the libcurl downloader.
  std::vector<Product> enumerate_downloads(const Parser& doc);

  ToolCommand get_custom_proxy_setting() const;
  // "/?build=<build>&platform=<platform word>&site=<site>"; the build is that of
  // the `release` element, or of the first product without one.
  std::string get_url_supplement(const Parser& doc) override;

  // Statistics reports (none is sent while reporting is not allowed).
  ReportResult report_success(const Parser* doc, std::int64_t install_time, std::int64_t download_time);
  ReportResult report_failure(const Parser* doc, const std::string& failure);
  ReportResult report_uninstall(const Parser* doc, const std::string& log_path);
  // Writes the report data file (with `times` as for a success report) and
  // returns its path; none when it could not be created, the reason logged.
  std::optional<std::string> write_report_data(const std::optional<ReportTimes>& times = std::nullopt);
  // Fetches the product's tracking address, when it has one, without proxy;
  // the answer and any failure are ignored.
  void ping_webtrends_url(const Parser& doc, const std::string& product);

  // Runs the tool with the command's arguments, without a command interpreter,
  // and waits for it.
  platform::CapturedRun run_tool(const ToolCommand& command);
  // The tool's path and the command's shown text, as error texts name it.
  std::string shown_command(const ToolCommand& command) const { return lumetra_dl_ + command.text; }

  // ReportSender
  std::string report_data_path() override;
  platform::CapturedRun post_report(ReportKind kind, const std::string& url,
                                    const std::optional<std::string>& postfile) override;
  void debug(const std::string& msg) override;
  void info(const std::string& msg) override;

 private:
  std::string lumetra_dl_;
};

// Reports an InstallationFailure that ended a run of `installer` to the
// statistics server, when the installer has a web installer and a catalogue:
// logs "*** Reported failure to <site>" when the report went, else the reason
// it did not, through the error's log operation (nothing without one).
void report_stats(const InstallationFailure& failure, VelmorInstaller& installer);

}  // namespace velmor
