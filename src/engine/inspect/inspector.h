#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/core/options.h"
#include "engine/inspect/listing_commands.h"
#include "engine/inspect/secret_mask.h"
#include "engine/platform/appending_file.h"

namespace velmor {

constexpr const char* INSPECTOR_LOG_DIR = "inspector_files";
constexpr const char* INSPECTOR_LOG = "velmor_inspector.log";

// Collects facts that help to diagnose an installation (listings of the installed
// files and of the installer source, the machine's file systems, running programs and
// environment) as text files in the result folder "inspector_files", adds them to the
// archive "velmor_inspector.log.zip" beside it under a new numbered folder, and
// removes the folder. Inside the installer it never fails the installation: its
// errors go into its own debug log. Run stand-alone (`options.direct_invoke`), the
// errors of its preparation end the run as `Error`.
class Inspector {
 public:
  // The inspector's own error; its text is "Error: " followed by the message.
  class Error : public std::runtime_error {
   public:
    explicit Error(const std::string& message) : std::runtime_error("Error: " + message), message_(message) {}
    const std::string& message() const { return message_; }

   private:
    std::string message_;
  };

  // Where the stand-alone run prints its progress.
  using ConsoleLine = std::function<void(const std::string&)>;

  // Prepares the result folder (created with its parents), the file paths and the
  // debug log. The result directory is `options.inspector_result_dir` when that names
  // a directory, else `options.target_dir`. Throws Error when there is no result
  // directory; when the folder cannot be created (stand-alone or with --debug only);
  // and when the debug log cannot be opened (stand-alone only).
  Inspector(const Options& options, std::unique_ptr<ListingCommands> commands = make_listing_commands(),
            ConsoleLine console = nullptr);
  ~Inspector();
  Inspector(const Inspector&) = delete;
  Inspector& operator=(const Inspector&) = delete;

  // Runs every listing, archives them and removes the result folder when archiving
  // succeeded. 0 on success; 1 when an unexpected error ended it (with --debug the
  // error propagates instead).
  int inspect();

  // Each writes one listing file; false when it could not be written as a whole.
  bool install_dir_listing();
  bool download_dir_listing();
  bool file_system_listing();
  bool running_processes_listing();
  bool env_listing();

  bool list_directory(const std::string& path, const std::string& logfile);
  bool compress_logfile();

  void debug(const std::string& msg);
  // Prints (stand-alone) and notes the header text and appends the section header to
  // `logfile`; false when that file cannot be opened (stand-alone: throws Error).
  bool debug_header(const std::string& msg, const std::string& logfile);

  const std::string& installer_log_folder() const { return installer_log_folder_; }
  const std::string& inspector_log() const { return inspector_log_; }
  const std::string& installed_file_listing_log() const { return installed_file_listing_log_; }
  const std::string& source_listing_log() const { return source_listing_log_; }
  const std::string& file_system_log() const { return file_system_log_; }
  const std::string& running_processes_log() const { return running_processes_log_; }
  const std::string& environment_log() const { return environment_log_; }
  const std::string& zip_file() const { return zip_file_; }
  const std::string& platform() const { return platform_; }

  // The clock of section headers and debug lines; tests fix it.
  std::function<std::time_t()> now = [] { return std::time(nullptr); };

 private:
  bool stand_alone() const { return options_.direct_invoke; }
  void close_debug_log();

  const Options& options_;
  std::unique_ptr<ListingCommands> commands_;
  ConsoleLine console_;
  SecretMask mask_;
  std::string platform_;
  std::string installer_log_folder_;
  std::string inspector_log_;
  std::string installed_file_listing_log_;
  std::string source_listing_log_;
  std::string file_system_log_;
  std::string running_processes_log_;
  std::string environment_log_;
  std::string zip_file_;
  std::unique_ptr<platform::AppendingFile> logger_;
  bool logger_closed_ = false;
};

}  // namespace velmor
