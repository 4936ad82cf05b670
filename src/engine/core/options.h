#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/install_selection.h"
#include "engine/core/matlab_choice.h"

namespace velmor {

class Parser;
class InstallationConfigData;

// The choices of one run: created once by the entry point from the command line
// and the environment, then shared by reference with every front-end, page and
// utility. It is never copied, so a change made by one step is seen by the next.
// Fields that may be "none" are optional.
struct Options {
  Options() = default;
  Options(const Options&) = delete;
  Options& operator=(const Options&) = delete;

  // Command-line fields, in the order the options are declared.
  std::vector<std::string> install;
  std::optional<std::string> families;
  bool install_all = false;
  bool install_full = true;
  bool local_install = true;
  std::optional<std::string> installer_dir;
  std::optional<std::string> target_dir;
  std::optional<std::string> temp_dir;
  bool exclude_lumetra_64bit = false;
  std::optional<std::string> proxyhost;
  bool proxy_type_digest = false;
  bool proxy_type_basic = false;
  bool proxy_type_ntlm = false;
  std::optional<std::string> proxyuser;
  std::optional<std::string> proxypass;  // secret: never logged, shown or stored
  std::optional<std::string> program_folder;
  bool remove_temp = false;
  bool no_space_check = false;
  bool gui = false;
  bool download_only = false;
  std::optional<std::vector<std::string>> uninstall;  // absent when --uninstall was not given
  bool update_mode = false;
  bool allow_feedback = false;
  bool force = false;
  bool inspect = false;
  bool skip_setup = false;
  bool skip_lureg = false;
  bool dvd = false;
  bool standalone = false;
  bool debug = false;
  bool no_progress_bar = false;
  bool no_nsis_progress = false;
  bool use_curl = false;
  std::optional<std::string> test_conf;
  bool mock_install = false;
  // Additions for unattended runs: check everything a command-line installation
  // checks without downloading or installing, and write machine-readable
  // progress to a file descriptor the caller opened.
  bool check = false;
  std::optional<int> status_fd;
  // Files downloaded at once by a command-line run (`--jobs`); 1: one after the
  // other, then the installers, as always.
  int jobs = 1;

  // Set by the entry point after parsing.
  std::string velmor_installer_version;
  bool test_mode = false;
  std::optional<std::string> proxytype;  // "basic", "digest", "ntlm" or none
  std::optional<std::string> is_service_pack;  // non-empty: this build delivers a service pack

  // Facts of the run's machine and executable.
  std::string exe_dir;             // directory holding the executable and its shipped files
  std::string platform = "linux";  // platform word: "linux" or "windows"

  // Release of the catalogue the run works with (first product's attributes).
  std::string version;
  std::string build;

  // Set by the wizard before its pages are built. The records are owned by the
  // wizard's installer object and live as long as its run.
  std::vector<MatlabRelease> matlab_version;  // Windows: the releases the catalogue supports
  std::optional<MatlabDir> matlab_dir;        // none: no MATLAB set-up
  std::optional<std::string> matlab_script;   // Linux only
  bool cleanup_temp_archive_dir = false;     // remove the unpacked installer afterwards
  InstallationConfigData* config_data = nullptr;       // the installation record beside the program
  InstallationConfigData* test_config_data = nullptr;  // the UI test configuration, test mode only
  std::vector<std::string> sp_install_product;         // service-pack set only
  int MAX_DOWNLOAD_ATTEMPTS = 0;                        // copied from the installer base

  // Whether this run already requested the prerequisite runtime package of each
  // bitness; reset by each front-end before its first package.
  bool prereq_libs_32bit_is_installed = false;
  bool prereq_libs_64bit_is_installed = false;
  // Set by the stand-alone inspector tool: the run is its own, its errors end it,
  // and its results go into `inspector_result_dir` instead of the target directory.
  bool direct_invoke = false;
  std::optional<std::string> inspector_result_dir;

  // The products chosen for this run, rebuilt at the start of each front-end's run.
  InstallSelection install_dict;

  // Set by the front-ends: the installer catalogue the run works with (not
  // owned; none until a front-end has one), and whether the installation phase
  // has ended.
  const Parser* doc = nullptr;
  bool is_install_complete = false;
};

}  // namespace velmor
