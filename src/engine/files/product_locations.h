#pragma once

#include <optional>
#include <string>

#include "engine/core/options.h"

namespace velmor {

// Name pattern of the installer log file; the placeholder is the release version.
inline constexpr const char* VELMOR_INSTALLER_LOG_FILENAME = "velmor_installer_%s.log";

// Where products and fixed files live inside an installation. Every function is
// pure string work driven by the platform word ("windows" or "linux"), so that the
// Windows answers can be checked on any machine: Windows paths come back with
// backslashes, Linux paths with slashes. Any word other than "windows" is Linux.

// `base` and `relative` joined with the platform's separator. Slashes inside
// `relative` become backslashes on Windows; an empty `base` gives `relative`, an
// empty `relative` gives `base`, and no separator is doubled at the joint.
std::string join_install_path(const std::string& platform, const std::string& base,
                              const std::string& relative);

// The absolute directory of a product's installation below `options.target_dir`,
// where its installer keeps its progress file ("devices", "devices_free" and
// "lumetra_64bit" have their own directory here). Empty when no target is set.
std::string get_install_dir(const Options& options, const std::string& key);

// A product's directory relative to the installation root, where its installed
// files are ("devices", "devices_free" and both editions' 64-bit parts live in
// "lumetra").
std::string get_product_install_dir(const std::string& key, const std::string& platform);

// The fixed instance marker file of a product, relative to the installation root,
// used for records that do not name one; none for products without a fixed marker.
std::optional<std::string> get_instanceguid_path(const std::string& key,
                                                 const std::string& platform);

// The Lumetra shell program relative to the installation root.
std::string get_lumetra_shell_exe(const std::string& platform);

// The free-edition marker file relative to the Lumetra product directory.
std::string get_web_edition_hidden_file(const std::string& platform);

// The installer log file name for the release in `options.version`.
std::string get_installer_logfile(const Options& options);

// The name of the release's download directory: "velmor_<version>_<build>".
std::string get_download_temp_dir(const Options& options);

}  // namespace velmor
