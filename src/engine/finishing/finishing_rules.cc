/*
 * Holds the decisions and texts for the end of a run, worked out from the options and the
 * selection without starting anything. `finishing_end` reduces the outcome to one value, which the
 * status and subtitle functions turn into text. The path functions build on `lumetra_bin_dir`, so
 * the main tool and the "qn2_install" program share one directory. Only `extracted_files_dir`
 * consults the file system, to resolve links.
 */
#include "engine/finishing/finishing_rules.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "engine/catalogue/product_names.h"
#include "engine/core/formatting.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/path_check.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"

namespace velmor {

namespace {

bool is_service_pack_run(const Options& options) {
  return options.is_service_pack.has_value() && !options.is_service_pack->empty();
}

bool is_dvd_full_suite(const Options& options) { return options.dvd && options.install_full && options.install_all; }

// Only the first requested product decides; "lumetra" further down the list does not count.
bool is_standalone_lumetra(const Options& options) {
  return options.standalone && !options.install.empty() && options.install.front() == "lumetra";
}

}  // namespace

FinishingEnd finishing_end(const Options& options, bool download_failed, bool failed_install) {
  // The order of these tests matters. A local install ignores `download_failed`, and a
  // download-only run never reaches the test of `failed_install`.
  if (!options.local_install && download_failed) return FinishingEnd::download_failed;
  if (options.download_only) return FinishingEnd::downloads_complete;
  return failed_install ? FinishingEnd::install_failed : FinishingEnd::install_succeeded;
}

std::string finishing_status(FinishingEnd end) {
  switch (end) {
    case FinishingEnd::downloads_complete:
      return "Downloads complete.";
    case FinishingEnd::install_succeeded:
      return "Installation successful.";
    case FinishingEnd::install_failed:
      return "Installation failed.";
    case FinishingEnd::download_failed:
      break;
  }
  // A failed download leaves the switch and gets this neutral text.
  return "Completed.";
}

std::string finished_subtitle(FinishingEnd end) {
  switch (end) {
    case FinishingEnd::download_failed:
      return "The Velmor software could not be downloaded.";
    case FinishingEnd::downloads_complete:
      return "The Velmor software is downloaded.";
    case FinishingEnd::install_succeeded:
      return "The Velmor software is installed.";
    case FinishingEnd::install_failed:
      break;
  }
  return "The Velmor software could not be installed.";
}

std::string completion_product_text(const Parser& catalogue, const InstallSelection& selection) {
  std::vector<std::string> keys;
  // Entries without packages are left out, so two selected products of which one has packages are
  // worded as a single product.
  for (const InstallSelectionEntry& entry : selection)
    if (!entry.packages.empty()) keys.push_back(entry.product);
  if (keys.empty()) return TAVREL_SOFTWARE;
  return concatenate_product_name(catalogue, keys, keys.size() == 1);
}

std::string download_cache_dir(const Options& options) { return options.temp_dir.value_or(""); }

std::string download_only_hint(const Options& options) {
  const std::string program = std::string("velmor_installer_cmd") + std::string(exe_suffix(options.platform));
  const std::string command = normalize_path(join_path(options.platform, options.exe_dir, program), options.platform);
  std::string installs;
  for (const InstallSelectionEntry& entry : options.install_dict) {
    // Naming these keys would be redundant in the suggested command, as they come with another
    // product. A selection of "lumetra" and "lumetra_64bit" gives just "--install=lumetra ".
    if (entry.product == "lumetra_64bit" || entry.product == "devices" || entry.product == "devices_free") continue;
    installs += format_message_text("--install=%s ", {entry.product});
  }
  return format_message_text("  > %s --target=TARGET --source=%s %s", {command, download_cache_dir(options), installs});
}

bool start_tool_offered(const Options& options) {
  return !is_dvd_full_suite(options) && !is_standalone_lumetra(options);
}

bool is_main_tool(const InstallSelectionEntry& entry) {
  return entry.product == "lumetra" || entry.product == "lumetra_free";
}

std::string lumetra_bin_dir(const Options& options) {
  // Written with a slash for both platforms, since the join converts it: on Windows the target
  // "C:\velmor" gives "C:\velmor\lumetra\bin". Without a target the result is the relative path
  // alone.
  return join_install_path(options.platform, options.target_dir.value_or(""), "lumetra/bin");
}

std::string start_tool_path(const Options& options) {
  return join_path(options.platform, lumetra_bin_dir(options),
                   std::string("lumetra") + std::string(exe_suffix(options.platform)));
}

namespace {

std::string quenlo_program(const Options& options) {
  return join_path(options.platform, lumetra_bin_dir(options),
                   std::string("qn2_install") + std::string(exe_suffix(options.platform)));
}

}  // namespace

// For display only: a blank in the target directory would make this text ambiguous to split, so
// the process is started from `quenlo_argv`. Keep the two in step when the arguments change.
std::string quenlo_command_line(const Options& options) { return quenlo_program(options) + " --webinstall"; }

std::vector<std::string> quenlo_argv(const Options& options) { return {quenlo_program(options), "--webinstall"}; }

bool asks_to_remove_extracted_files(const Options& options) {
  return options.standalone || is_service_pack_run(options);
}

std::string extracted_files_dir(const Options& options) {
  std::string real = options.exe_dir;
  // Links are resolved before going up, because the parents of a link differ from those of the
  // directory it points to. If resolving fails, and on Windows, `exe_dir` is used as given.
  if (!is_windows(options.platform)) {
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(options.exe_dir, error);
    if (!error) real = resolved.string();
  }
  // Two levels up: "/tmp/pkg/bin/linux" gives "/tmp/pkg".
  const std::string up = join_path(options.platform, join_path(options.platform, real, ".."), "..");
  return normalize_path(up, options.platform);
}

std::string device_support_message(const Options& options) {
  // Tested first, so a run that meets both conditions gets the standalone message.
  if (is_standalone_lumetra(options)) return "install_standalone_devices";
  if (is_dvd_full_suite(options)) return "install_dvd_devices";
  return {};
}

std::vector<std::string> without_proxy_password(std::vector<std::string> argv) {
  std::vector<std::string> kept;
  kept.reserve(argv.size());
  for (std::size_t i = 0; i < argv.size(); ++i) {
    const std::string& word = argv[i];
    // {"setup", "--proxypass", "x", "--quiet"} becomes {"setup", "--quiet"}. If the option is the
    // last word, the extra step just ends the loop.
    if (word == "--proxypass") {
      ++i;  // the word after it is the password
      continue;
    }
    // Here the value sits in the same word, so the next word is kept.
    if (word.starts_with("--proxypass=")) continue;
    kept.push_back(word);
  }
  return kept;
}

}  // namespace velmor
