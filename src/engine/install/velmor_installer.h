#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/installation_error.h"
#include "engine/core/options.h"
#include "engine/log/console_logger.h"
#include "engine/platform/context.h"
#include "engine/platform/log_file.h"
#include "engine/transfer/curl_downloader.h"

namespace velmor {

class WebInstaller;  // the installer that talks to the maker's servers (web layer)

// Name of the Start-menu shortcut that reopens the installer in update mode; the
// placeholder is the release version.
inline constexpr const char* WINDOWS_MODIFY_TAVREL_SHORTCUT_NAME = "Modify Velmor Tavrel Suite %s";

// What an installer object takes from the machine it runs on: the platform
// context (environment, clock, waits, file system, OS services; its platform
// word becomes the run's) and the facts of the running program. Empty fields
// mean the running machine's own; tests give their own to run the Windows rules
// on a simulated system, in a directory of their own, without real waits.
struct InstallerHost {
  platform::Context context;         // fields left empty are the machine's
  std::string exe_dir;               // directory of the executable and its shipped files
  std::string executable_path;       // the running program itself
  std::ostream* terminal = nullptr;  // standard output
  int process_id = 0;                // names the report data file
};

// The base of every installer object of a run (command line, wizard, web
// installer). It binds the options record to the run's platform facts, owns the
// console logger and, when the libcurl transfer is in use, the downloader; it
// loads the release and installer catalogues lazily, computes the selection's
// sizes, runs product installer commands for the command line, and does the work
// before and after an installation: copying the installer into it, the Start-menu
// entry that modifies it, and the removal of unpacked installer files.
class VelmorInstaller {
  // First, so that every field below can use the completed host.
  InstallerHost host_;
  std::mutex log_mutex_;

 public:
  // Times a failed download may be repeated.
  static constexpr int MAX_DOWNLOAD_ATTEMPTS = 5;

  // Sets the options record's `exe_dir` and `platform`; outside the wizard forces
  // `use_curl` on; with `use_curl` or `proxy_type_ntlm` creates the libcurl
  // downloader (which throws InstallationError for a proxy host it cannot parse).
  explicit VelmorInstaller(Options& options, InstallerHost host = {});
  virtual ~VelmorInstaller();
  VelmorInstaller(const VelmorInstaller&) = delete;
  VelmorInstaller& operator=(const VelmorInstaller&) = delete;

  // Writes a message (proxy password masked) to the terminal and, once a log file
  // is open, to it. The log operation errors of this installer are created with.
  void log(const std::string& text);
  LogFunction log_function();

  // The release catalogue "release.xml" beside the executable. A missing or
  // malformed file raises InstallationError ("Cannot find <path>", "Could not
  // parse <path>: <reason>"), logged when it is created.
  void parse_release_xml();
  // Loads the release catalogue once and returns it.
  const Parser& get_release_xml();
  // The attribute of the release catalogue's `release` element; empty when absent.
  std::string get_release_info(const std::string& name);

  // The installer catalogue at `path`, by default "velmor_installer_<platform>.xml"
  // beside the executable. Missing: InstallationError "Cannot find Velmor
  // Installer XML file <path>"; malformed: "Could not parse <path>: <reason>".
  virtual void parse_install_xml(const std::optional<std::string>& path);
  // Parses when nothing is loaded yet or a path is given; returns the catalogue.
  const Parser& get_install_xml(const std::optional<std::string>& path = std::nullopt);

  // Bytes to download / to install for the install selection: the `size` /
  // `install_size` of every file of each selected product in `doc`, whether its
  // package is selected or not. 0 without a catalogue.
  std::uint64_t calculate_download_size() const;
  std::uint64_t calculate_install_size() const;

  // Runs one product installer command line of the command-line front-end. On
  // Linux it runs as a program with an argument vector (never through a command
  // interpreter) on the console; a non-zero status raises InstallationFailure.
  // On Windows it runs through the platform layer with its output captured and
  // logged; only a failure to start raises InstallationFailure. `argv`, when
  // given, is the argument vector to run on Linux (the command line is then only
  // shown): the words of a template with the paths already put in.
  void execute_command(const std::string& command_line, const std::vector<std::string>& argv = {});

  // After a completed installation (not for a service pack): makes "installer"
  // below the target a complete copy of the installer's directory (files missing
  // there or differing in size or time are copied, each to a new name and then
  // renamed into place, so a copy cut short is finished by the next
  // installation; the record of another installation and half-written files are
  // left out), unless the installer runs from that copy. Outside update mode, on
  // Windows, it creates the Start-menu shortcut that modifies the installation.
  // Failures are logged; the installation stays complete.
  void copy_installer();

  // Removes the directory a self-extracting installer unpacked itself into, two
  // levels above `exe_dir`: at once on Linux, through a hidden batch file that
  // waits for the installer to end on Windows. A file-system root, the user's
  // home directory, or a directory that does not hold the running program at
  // that depth is never removed: the omission is logged.
  void cleanup_temp_archive_dir();

  const InstallerHost& host() const { return host_; }
  const platform::Context& context() const { return host_.context; }
  platform::OsServices& os() const { return *host_.context.os; }
  const platform::FileSystem& files() const { return *host_.context.files; }

  Options& options;
  std::optional<Parser> release_xml;
  std::optional<Parser> install_xml;
  const Parser* doc = nullptr;                  // the catalogue this run works with; not owned
  std::shared_ptr<WebInstaller> web_installer;  // set by the command-line front-end
  std::unique_ptr<LogFile> logfile;             // the open installer log, once opened
  std::ostream& terminal;
  ConsoleLogger logger;
  std::unique_ptr<CurlDownloader> downloader;
  std::int64_t download_time = 0;  // whole seconds of the last download step
};

}  // namespace velmor
