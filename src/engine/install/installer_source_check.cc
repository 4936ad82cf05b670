/*
 * Checks, before anything is installed, that an installer source directory has the expected
 * layout, that a product's files are there with the sizes its description records, and that
 * selected add-on products will find the main product they need. The product check finds the
 * description file and passes it on to the size check. The directory check and the dependency
 * check stand alone. Each function stops at the first problem and returns it, and the checks only
 * read the disk.
 */
#include "engine/install/installer_source_check.h"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/message_catalogue.h"
#include "engine/files/platform_facts.h"

namespace velmor {
namespace fs = std::filesystem;

// The valid layout is tested first, then the failures from the plainest to the most specific. For
// platform "linux" and directory "/src", "/src/linux_installer" passes, while
// "/src/linux/linux_installer" gives the subdirectory message, which carries "/src/linux" as the
// directory one level down.
PathCheckResult check_installer_source_dir(const std::string& dir, const std::string& platform,
                                           const platform::FileSystem& files) {
  const std::string installers = platform + "_installer";
  if (files.is_directory(join_path(platform, dir, installers))) return {true, std::nullopt, {}};
  if (!files.exists(dir)) return {false, "installer_source_not_exist", {dir}};
  if (!files.is_directory(dir)) return {false, "installer_source_is_file", {dir}};
  const std::string below = join_path(platform, dir, platform);
  if (files.is_directory(join_path(platform, below, installers)))
    return {false, "installer_source_in_subdir", {dir, platform, below}};
  return {false, "invalid_installer_source_path", {dir, platform}};
}

// Source "/src", platform "linux" and key "sylvar" give "/src/linux_installer/sylvar/sylvar.xml".
std::string product_description_path(const std::string& source_dir, const std::string& platform,
                                      const std::string& product_key) {
  return (fs::path(source_dir) / (platform + "_installer") / product_key / (product_key + ".xml"))
      .string();
}

SourceCheckResult check_product_installer_source(
    const std::string& source_dir, const std::string& platform, const std::string& product_key,
    const std::string& product_title, const std::optional<std::vector<std::string>>& package_titles) {
  // The device products return before any description file is looked for, so neither their layout
  // nor their file sizes are examined here.
  if (product_key == "devices" || product_key == "devices_free") return {};
  const std::string description = product_description_path(source_dir, platform, product_key);
  std::error_code error;
  if (!fs::is_regular_file(description, error))
    return {false, format_message("invalid_installer_source_path", {source_dir, product_title})};
  return check_installer_file_size(source_dir, description, package_titles);
}

// Without a `components` list every package is checked; an empty list selects none, so only the
// parsing can fail. Sizes are compared, not contents.
SourceCheckResult check_installer_file_size(const std::string& source_dir,
                                            const std::string& description_path,
                                            const std::optional<std::vector<std::string>>& components) {
  // The optional lets the parser be built inside the `try` and outlive it, as the loops below
  // still read from it.
  std::optional<Parser> parsed;
  try {
    // The parser rejects a file path that is absolute or climbs with "..", so every
    // file below stays inside the source directory.
    parsed.emplace(description_path);
  } catch (const CatalogueError& e) {
    return {false, "Could not parse XML file " + description_path + ": " + e.reason()};
  }
  const Parser& doc = *parsed;
  const std::string key = doc.get_attribute("product", "key").value_or("");
  const std::string name = doc.get_attribute("product", "name").value_or("");
  const pugi::xml_node product = doc.get_product_node(key);
  std::unordered_set<std::string> selected;
  if (components) selected.insert(components->begin(), components->end());

  for (pugi::xml_node package : doc.get_element_node(product, "package")) {
    // A package without a title is looked up as empty text, so it is skipped unless the list holds
    // an empty title.
    if (components && !selected.count(doc.get_element_value(package, "title").value_or(""))) continue;
    for (pugi::xml_node file : doc.get_element_node(package, "file")) {
      // The catalogue's `path` is taken from the source directory, not from the folder the
      // description lies in.
      const fs::path path = fs::path(source_dir) / doc.get_element_value(file, "path").value_or("") /
                            doc.get_element_value(file, "filename").value_or("");
      std::error_code error;
      // Tested before the size so that a missing file gets its own message and is not reported as
      // corrupted.
      const bool exists = fs::is_regular_file(path, error);
      if (!exists)
        return {false, format_message("installation_file_not_exist", {path.lexically_normal().string(), name})};
      const std::uintmax_t size = fs::file_size(path, error);
      // `file_size` reports a failure through `error`, which counts as a wrong size.
      if (error || size != doc.file_size(file))
        return {false, format_message("installation_source_corrupted", {name})};
    }
  }
  return {};
}

// An existing "lumetra/bin" below the target directory satisfies each rule, so the selection
// matters only when it is absent. For example, "devices" with "lumetra_free" selected is then a
// mismatch, and with nothing selected the main product is reported missing.
SourceCheckResult check_install_dir_for_dependency_product(
    const InstallSelection& selection, const std::string& lumetra_selected,
    const std::string& lumetra_title, const std::string& target_dir,
    const std::vector<std::string>& installed_product) {
  std::error_code error;
  // A directory that cannot be read counts as absent.
  const bool present = fs::is_directory(fs::path(target_dir) / "lumetra" / "bin", error);
  const bool none_selected = lumetra_selected.empty();
  auto installed = [&](const std::string& key) {
    return std::find(installed_product.begin(), installed_product.end(), key) != installed_product.end();
  };
  for (const InstallSelectionEntry& entry : selection) {
    const std::string& key = entry.product;
    const SourceCheckResult missing_main{false, format_message("lumetra_bin_dir_not_exist", {entry.title})};
    const SourceCheckResult mismatch{
        false, format_message("lumetra_devices_selection_mismatch", {entry.title, lumetra_title})};
    if (key == "orvikeds" || key == "sylvar" || key == "lumetra_64bit") {
      // Only these products are excused when they are already installed themselves; the device
      // branches do not look at the installed list.
      if (!installed(key) && none_selected && !present) return missing_main;
    } else if (key == "devices") {
      if (none_selected && !present) return missing_main;
      if (lumetra_selected == "lumetra_free" && !present) return mismatch;
    } else if (key == "devices_free") {
      if (none_selected && !present) return missing_main;
      if (lumetra_selected == "lumetra" && !present) return mismatch;
    }
  }
  return {};
}

}  // namespace velmor
