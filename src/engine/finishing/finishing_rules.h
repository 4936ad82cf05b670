#pragma once

#include <string>
#include <vector>

#include "engine/core/install_selection.h"
#include "engine/core/options.h"

namespace velmor {

class Parser;

// The product text of the completion message when no selected product had packages.
inline constexpr const char* TAVREL_SOFTWARE = "Velmor Tavrel Suite software";

// The ways an installation page can end once its work is over.
enum class FinishingEnd {
  download_failed,     // a download run failed and the user declined to retry
  downloads_complete,  // a download-only run downloaded everything
  install_succeeded,
  install_failed,      // a package failed, or the install run failed unexpectedly
};

// Which end a run reached: a failed download run decides first (only network runs
// download), then a download-only run, then whether any package failed.
FinishingEnd finishing_end(const Options& options, bool download_failed, bool failed_install);

// The status line the page shows in each end but a download failure (which shows
// the download's reason instead).
std::string finishing_status(FinishingEnd end);

// The page's subtitle once its work is over, in place of "Please wait while the
// Velmor software is installed.", which is only true while the work runs.
std::string finished_subtitle(FinishingEnd end);

// The product text of the completion message: over the entries that had packages,
// one entry gives its catalogue name, several give one "* name" line each after a
// line break, none gives TAVREL_SOFTWARE.
std::string completion_product_text(const Parser& catalogue, const InstallSelection& selection);

// The command line a download-only run suggests for installing what it fetched:
// "  > <velmor_installer_cmd> --target=TARGET --source=<cache> --install=<key> ..."
// with every selected product key but the ones that come with another product
// ("lumetra_64bit", "devices", "devices_free").
std::string download_only_hint(const Options& options);

// The download directory a download-only run names in its message.
std::string download_cache_dir(const Options& options);

// Whether the page offers to start the main tool: not in a DVD run of the full
// suite and not in a standalone run whose first requested product is "lumetra".
bool start_tool_offered(const Options& options);

// Whether the entry is the main tool in one of its editions.
bool is_main_tool(const InstallSelectionEntry& entry);

// The Lumetra "bin" directory below the target: where the main tool and the
// usage-feedback tool are.
std::string lumetra_bin_dir(const Options& options);

// The main tool: "lumetra" (".exe" on Windows) in the Lumetra "bin" directory.
std::string start_tool_path(const Options& options);

// The usage-feedback tool's command as the log names it, and the argument vector
// it is started with: the program "qn2_install" (".exe" on Windows) in the
// Lumetra "bin" directory, and "--webinstall". The vector keeps the program path
// as one word even when the target directory holds blanks.
std::string quenlo_command_line(const Options& options);
std::vector<std::string> quenlo_argv(const Options& options);

// Standalone and service-pack runs unpacked their installer; they ask whether to
// remove the unpacked files instead of showing the plain completion message.
bool asks_to_remove_extracted_files(const Options& options);

// The unpacked installer files of a standalone or service-pack run: the
// normalised directory two levels above the real path of the program directory.
std::string extracted_files_dir(const Options& options);

// The catalogue message that follows the completion message about device support,
// or an empty key: "install_standalone_devices" after a standalone "lumetra" run,
// "install_dvd_devices" after a DVD run of the full suite.
std::string device_support_message(const Options& options);

// `argv` without any proxy password: "--proxypass" with the word after it, and
// "--proxypass=<value>", are dropped. The programs started at the end of a run are
// built from catalogue templates and fixed names and never need the password; this
// keeps a template that names the option from passing it on.
std::vector<std::string> without_proxy_password(std::vector<std::string> argv);

}  // namespace velmor
