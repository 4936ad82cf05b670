#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/core/install_selection.h"
#include "engine/files/path_check.h"
#include "engine/platform/file_system.h"

namespace velmor {

// Outcome of a check before an installation: when `ok` is false, `message` is the
// finished text the front-end shows (the command line raises it, the wizard shows
// it in a critical message box).
struct SourceCheckResult {
  bool ok = true;
  std::string message;
};

// Whether the directory `dir`, as typed on the installer setup page, is a local
// installer source: it passes when it holds "<platform>_installer". Otherwise the
// message names the cause: `installer_source_not_exist` (argument: `dir`) when
// nothing is there, `installer_source_is_file` (argument: `dir`) for a file,
// `installer_source_in_subdir` (arguments: `dir`, `platform` and the
// subdirectory) when its subdirectory named by the platform word holds the
// installers (the medium's layout, one directory per platform), and
// `invalid_installer_source_path` (arguments: `dir` and `platform`) otherwise.
PathCheckResult check_installer_source_dir(const std::string& dir, const std::string& platform,
                                           const platform::FileSystem& files);

// The description of a product in a local installer source:
// <source>/<platform>_installer/<key>/<key>.xml.
std::string product_description_path(const std::string& source_dir, const std::string& platform,
                                      const std::string& product_key);

// Whether `source_dir` holds a complete installer image of the product: "devices"
// and "devices_free" pass unseen; a missing description fails with
// `invalid_installer_source_path`; otherwise the files of the selected packages
// (all packages when `package_titles` is none) are checked by
// check_installer_file_size.
SourceCheckResult check_product_installer_source(
    const std::string& source_dir, const std::string& platform, const std::string& product_key,
    const std::string& product_title,
    const std::optional<std::vector<std::string>>& package_titles = std::nullopt);

// Checks every file of the selected packages of a product description (all
// packages when `components` is none), in document order, against the source
// directory; the first problem decides: a description that cannot be parsed or
// names a path outside the source ("Could not parse XML file <path>: <reason>"), a
// file whose size differs (`installation_source_corrupted`), a missing file
// (`installation_file_not_exist` with its full path).
SourceCheckResult check_installer_file_size(
    const std::string& source_dir, const std::string& description_path,
    const std::optional<std::vector<std::string>>& components = std::nullopt);

// Whether the products that must sit beside the main product ("orvikeds",
// "sylvar", "lumetra_64bit", "devices", "devices_free") meet it: either the main
// product is selected (`lumetra_selected` "lumetra" or "lumetra_free", empty for
// none) or it is present below `target_dir` (its "lumetra/bin" directory exists).
// Device support must also match the selected edition
// (`lumetra_devices_selection_mismatch`). Products listed in `installed_product`
// are not checked for presence (devices excepted).
SourceCheckResult check_install_dir_for_dependency_product(
    const InstallSelection& selection, const std::string& lumetra_selected,
    const std::string& lumetra_title, const std::string& target_dir,
    const std::vector<std::string>& installed_product = {});

}  // namespace velmor
